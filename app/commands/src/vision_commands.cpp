// The screen-region translator: the selection windows, the capture flow with its repeat, and
// the two preferences of the card and the locked region.
#include "area.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/app/translation_in_force.hpp"
#include "tavro/app/vision_translate.hpp"
#include "tavro/commands/provider_choice.hpp"
#include "tavro/commands/vision_flow.hpp"
#include "tavro/vision/region_prefs.hpp"

namespace tavro::commands {

namespace {

// The card names what is missing: a provider this program can build goes on to its
// translation step, whose failure says which sign-in or key it lacks.
bool region_translator_ready() {
  // Ollama passes here without a probe, so a stopped server shows up only as a failed translation
  // step. Any provider other than these three depends on translator_ready, and the flow learns at
  // this point if it is not.
  const std::string provider = app::mt_provider_in_force();
  return provider == "tavro-cloud" || provider == "gemini" || provider == "ollama" || translator_ready();
}

}  // namespace

// The environment borrows the event sink and the windows from the state and captures the state by
// reference, so it must not outlive the state. The history pointer is copied.
vision::FlowEnv vision_flow_env(app::AppState& state) {
  vision::FlowEnv env;
  env.events = &state.events;
  env.windows = &state.windows;
  env.history = state.history;
  // The session is read under its mutex each time the flow asks, not once when the environment is
  // built, so a session that changes during a capture is seen.
  env.current_session = [&state] {
    std::lock_guard lock(state.session_mutex);
    return state.current_session;
  };
  // These members hold functions, not values: each preference is looked up when the flow calls it,
  // and a change made after this point still counts.
  env.translator_ready = region_translator_ready;
  env.target_lang = app::target_lang_in_force;
  env.history_enabled = app::history_get_enabled;
  env.content_protected = app::get_content_protected;
  env.active_provider = app::mt_provider_in_force;
  env.model_for = app::mt_model_in_force;
  env.translate = [](const vision::VisionTranslateJob& job) { return app::vision_translate(job); };
  return env;
}

namespace {

// The fields are filled by position, so this line depends on vision::Region declaring x, y, w and
// h in that order.
vision::Region to_region(const Region& r) { return vision::Region{r.x, r.y, r.w, r.h}; }

// The result is taken by value so that its error can be moved out; it is read as a value only once
// the failure case has returned.
CommandResult answer(Result<vision::VisionResult> r) {
  if (!r) return fail(std::move(r).error());
  return vision::to_json(*r);
}

constexpr ArgSpec vision_capture_args[] = {kApp, {"region", ArgKind::Region}, {"monitor", ArgKind::Region}};
// Both arguments have the same type, so swapping the region and the monitor would still compile.
CommandResult vision_capture(Call& call, const DecodedArgs& args) {
  return answer(vision::vision_capture_flow(vision_flow_env(call.state()), to_region(args.region("region")),
                                            to_region(args.region("monitor"))));
}

constexpr ArgSpec vision_repeat_last_args[] = {kApp};
// The page sends no region; the repeat flow finds it. The environment is built anew, so the repeat
// uses the settings of now and not those of the first capture.
CommandResult vision_repeat_last(Call& call, const DecodedArgs&) {
  return answer(vision::vision_repeat_flow(vision_flow_env(call.state())));
}

constexpr ArgSpec vision_start_snip_args[] = {kApp};
CommandResult vision_start_snip(Call& call, const DecodedArgs&) {
  return null_unless_failed(call.windows().open_snip_windows());
}

constexpr ArgSpec vision_cancel_snip_args[] = {kApp};
// Closing reports no failure, so the answer is null whether or not a selection was open.
CommandResult vision_cancel_snip(Call& call, const DecodedArgs&) {
  call.windows().close_snip_windows();
  return Json(nullptr);
}

// The monitor's origin is signed because a screen to the left of or above the main one has
// negative coordinates.
constexpr ArgSpec vision_lock_region_args[] = {
    {"monitorX", ArgKind::I32}, {"monitorY", ArgKind::I32}, {"region", ArgKind::Region}};
// The card locks a region and the settings page clears it: each change is told to every page,
// so the Vision tab shows the region in force without a reload.
CommandResult told_locked_region(Call& call, Status<> changed) {
  // The event carries the region read back from the preferences after the change, so one line
  // serves both locking and clearing. It must come before the status is moved into the answer
  // below.
  if (changed) call.events().emit("vision:locked-region", vision::get_vision_locked_region());
  return null_unless_failed(std::move(changed));
}

CommandResult vision_lock_region(Call& call, const DecodedArgs& args) {
  return told_locked_region(
      call, vision::lock_region(args.i32("monitorX"), args.i32("monitorY"), to_region(args.region("region"))));
}

// The locked-region event sends the result of this same getter, so a page can handle the answer
// and the event alike.
CommandResult get_vision_locked_region(Call&, const DecodedArgs&) { return vision::get_vision_locked_region(); }

CommandResult clear_vision_locked(Call& call, const DecodedArgs&) {
  return told_locked_region(call, vision::clear_vision_locked());
}

CommandResult get_vision_dismiss_secs(Call&, const DecodedArgs&) { return Json(vision::vision_dismiss_secs()); }

constexpr ArgSpec set_vision_dismiss_secs_args[] = {{"seconds", ArgKind::U32}, kApp};
// The setter is given the event sink itself, so this handler emits nothing of its own.
CommandResult set_vision_dismiss_secs(Call& call, const DecodedArgs& args) {
  return null_unless_failed(vision::set_vision_dismiss_secs(call.events(), args.u32("seconds")));
}

constexpr CommandSpec kRows[] = {
    {"vision_capture", Runs::Task, vision_capture_args, vision_capture},
    {"vision_repeat_last", Runs::Task, vision_repeat_last_args, vision_repeat_last},
    {"vision_start_snip", Runs::MainThread, vision_start_snip_args, vision_start_snip},
    {"vision_cancel_snip", Runs::MainThread, vision_cancel_snip_args, vision_cancel_snip},
    {"vision_lock_region", Runs::MainThread, vision_lock_region_args, vision_lock_region},
    {"get_vision_locked_region", Runs::MainThread, {}, get_vision_locked_region},
    {"clear_vision_locked", Runs::MainThread, {}, clear_vision_locked},
    {"get_vision_dismiss_secs", Runs::MainThread, {}, get_vision_dismiss_secs},
    {"set_vision_dismiss_secs", Runs::MainThread, set_vision_dismiss_secs_args, set_vision_dismiss_secs},
};

}  // namespace

std::span<const CommandSpec> vision_commands() { return kRows; }

}  // namespace tavro::commands
