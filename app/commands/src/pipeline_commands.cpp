// Starting, stopping and watching the caption pipeline.
#include "area.hpp"
#include "tavro/app/app_state.hpp"
#include "tavro/app/pipeline_texts.hpp"
#include "tavro/app/pipeline_worker.hpp"

namespace tavro::commands {
namespace {

constexpr ArgSpec ui_ready_args[] = {kState, kApp};
// A page that has loaded hears the pipeline's state and, when the history did not open, that
// this run keeps nothing (the overlay says so for the rest of the run).
CommandResult ui_ready(Call& call, const DecodedArgs&) {
  call.pipeline().announce_status();
  if (!call.state().history_error.empty()) app::emit_overlay_status(call.events(), app::texts::kHistoryOff);
  return Json(nullptr);
}

constexpr ArgSpec get_status_args[] = {kState};
CommandResult get_status(Call& call, const DecodedArgs&) { return app::to_json(call.pipeline().status()); }

constexpr ArgSpec start_pipeline_args[] = {kState, kApp};
CommandResult start_pipeline(Call& call, const DecodedArgs&) {
  return null_unless_failed(call.pipeline().start(/*automatic=*/false));
}

constexpr ArgSpec stop_pipeline_args[] = {kState, kApp};
CommandResult stop_pipeline(Call& call, const DecodedArgs&) {
  call.pipeline().stop();
  return Json(nullptr);
}

constexpr ArgSpec resume_pipeline_args[] = {kState, kApp};
CommandResult resume_pipeline(Call& call, const DecodedArgs&) {
  call.pipeline().resume();
  return Json(nullptr);
}

// A start or a stop joins the previous worker, which may still be flushing its last
// utterance: both wait on the shared lane's thread. The stop cuts a translation in flight, so
// neither waits on a provider and the commands queued behind them answer within a second.
constexpr CommandSpec kRows[] = {
    {"ui_ready", Runs::MainThread, ui_ready_args, ui_ready},
    {"get_status", Runs::MainThread, get_status_args, get_status},
    {"start_pipeline", Runs::SerialThread, start_pipeline_args, start_pipeline},
    {"stop_pipeline", Runs::SerialThread, stop_pipeline_args, stop_pipeline},
    {"resume_pipeline", Runs::MainThread, resume_pipeline_args, resume_pipeline},
};

}  // namespace

std::span<const CommandSpec> pipeline_commands() { return kRows; }

}  // namespace tavro::commands
