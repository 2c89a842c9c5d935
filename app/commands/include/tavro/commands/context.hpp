#pragma once
// What a command body can reach: the application state (with its event sink and window
// operations), the caption pipeline, the runners, and the label of the calling window.
#include <string>

#include "tavro/app/app_state.hpp"
#include "tavro/app/pipeline.hpp"
#include "tavro/commands/task_runner.hpp"
#include "tavro/core/event_sink.hpp"

namespace tavro::commands {

// The ordered queues synchronous commands keep their place in. A command waits only behind
// earlier ones of its own lane: the tutor's turns wait on the network, and nothing outside
// the tutor depends on them.
enum class Lane {
  Shared,  // every page's commands but the tutor's: pipeline starts and stops, searches
  Tutor,   // the tutor window's commands
};

struct CommandContext {
  CommandContext(app::AppState& s, app::Pipeline& p) : state(s), pipeline(p) {}

  app::AppState& state;
  app::Pipeline& pipeline;
  TaskRunner tasks;
  SerialRunner serial;  // the shared lane; the tray's start and stop run here too
  SerialRunner tutor_lane{"tutor-lane"};

  SerialRunner& lane(Lane l) { return l == Lane::Tutor ? tutor_lane : serial; }
  // Blocks until both lanes are empty and idle.
  void wait_lanes_idle() {
    serial.wait_idle();
    tutor_lane.wait_idle();
  }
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
