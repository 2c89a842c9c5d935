#pragma once
// What a command body can reach: the application state (with its event sink and window
// operations), the caption pipeline, the runners, and the label of the calling window.
#include <string>

#include "tavro/app/app_state.hpp"
#include "tavro/app/pipeline.hpp"
#include "tavro/commands/task_runner.hpp"
#include "tavro/core/event_sink.hpp"

namespace tavro::commands {

struct CommandContext {
  CommandContext(app::AppState& s, app::Pipeline& p) : state(s), pipeline(p) {}

  app::AppState& state;
  app::Pipeline& pipeline;
  TaskRunner tasks;
  SerialRunner serial;

  EventSink& events() { return state.events; }
};

// One invoke as a body sees it.
struct Call {
  CommandContext& ctx;
  std::string command;
  std::string window;  // label of the calling window

  app::AppState& state() { return ctx.state; }
  app::Pipeline& pipeline() { return ctx.pipeline; }
  EventSink& events() { return ctx.state.events; }
  // Posted to the main loop, never waited for: safe from any thread.
  app::WindowOps& windows() { return ctx.state.windows; }
};

}  // namespace tavro::commands
