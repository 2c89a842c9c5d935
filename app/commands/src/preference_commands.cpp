// The overlay's appearance, the languages, usage metering and the history switch.
#include "area.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/app/translation_in_force.hpp"
#include "tavro/core/diag.hpp"

namespace tavro::commands {
namespace {

// A getter needs neither the call nor arguments, so both parameters are unnamed and its row in
// kRows has {} in place of a spec.
CommandResult get_bg_alpha(Call&, const DecodedArgs&) { return Json(app::get_bg_alpha()); }
constexpr ArgSpec set_bg_alpha_args[] = {{"value", ArgKind::F64}, kApp};
CommandResult set_bg_alpha(Call& call, const DecodedArgs& args) {
  // This handler does no range check of its own: the decoded number goes to app::set_bg_alpha,
  // together with the event sink, and a failure from there is the command's error.
  return null_unless_failed(app::set_bg_alpha(call.events(), args.f64("value")));
}

CommandResult get_text_alpha(Call&, const DecodedArgs&) { return Json(app::get_text_alpha()); }
constexpr ArgSpec set_text_alpha_args[] = {{"value", ArgKind::F64}, kApp};
CommandResult set_text_alpha(Call& call, const DecodedArgs& args) {
  return null_unless_failed(app::set_text_alpha(call.events(), args.f64("value")));
}

CommandResult get_caption_size(Call&, const DecodedArgs&) { return Json(app::get_caption_size()); }
// The size is text, not a number, so the key is declared ArgKind::Text and read with args.text.
constexpr ArgSpec set_caption_size_args[] = {{"size", ArgKind::Text}, kApp};
CommandResult set_caption_size(Call& call, const DecodedArgs& args) {
  return null_unless_failed(app::set_caption_size(call.events(), args.text("size")));
}

CommandResult get_show_original(Call&, const DecodedArgs&) { return Json(app::get_show_original()); }
// A Bool sets the wanted state outright, so sending the same value twice asks for the same thing;
// the switches below work likewise.
constexpr ArgSpec set_show_original_args[] = {{"on", ArgKind::Bool}, kApp};
CommandResult set_show_original(Call& call, const DecodedArgs& args) {
  return null_unless_failed(app::set_show_original(call.events(), args.boolean("on")));
}

CommandResult get_click_through(Call&, const DecodedArgs&) { return Json(app::get_click_through()); }
constexpr ArgSpec set_click_through_args[] = {{"on", ArgKind::Bool}, kApp};
CommandResult set_click_through(Call& call, const DecodedArgs& args) {
  // This setter gets the windows where those above get the event sink.
  return null_unless_failed(app::set_click_through(call.windows(), args.boolean("on")));
}

CommandResult get_content_protected(Call&, const DecodedArgs&) { return Json(app::get_content_protected()); }
constexpr ArgSpec set_content_protected_args[] = {{"on", ArgKind::Bool}, kApp};
CommandResult set_content_protected(Call& call, const DecodedArgs& args) {
  // Takes both the windows and the event sink, the one setter here that does.
  return null_unless_failed(app::set_content_protected(call.windows(), call.events(), args.boolean("on")));
}

// The language captions and regions are translated into: LANG_TO holds over the stored one.
CommandResult get_target_lang(Call&, const DecodedArgs&) { return Json(app::target_lang_in_force()); }
constexpr ArgSpec set_target_lang_args[] = {{"code", ArgKind::Text}, kState, kApp};
// The translator prompt names the target language, so a running pipeline starts again on
// the reloaded configuration.
CommandResult set_target_lang(Call& call, const DecodedArgs& args) {
  // The choice is written before the restart: the reload reads the configuration again, and in the
  // other order it would come back with the old language.
  auto code = app::write_target_lang(call.events(), args.text("code"));
  if (!code) return fail(std::move(code).error());
  // target_lang_in_force is asked again after the write and may differ from code: with LANG_TO
  // set, that language is still the one reported.
  auto restarted = call.pipeline().reload_config_and_restart(Json(app::target_lang_in_force()));
  // The written language is not rolled back, so the message tells the user that it was saved and
  // that the restart failed; diag is given the same reason.
  if (!restarted) {
    diag("pipeline", "auto-restart falhou após troca de idioma: " + restarted.error());
    return fail("Idioma salvo, mas a tradução não reiniciou: " + restarted.error());
  }
  return Json(nullptr);
}

constexpr ArgSpec set_active_lang_args[] = {{"code", ArgKind::Text}, kState};
CommandResult set_active_lang(Call& call, const DecodedArgs& args) {
  // Gets the AppState, and this handler asks for no pipeline restart, so unlike set_target_lang
  // its row is on the main thread.
  return null_unless_failed(app::set_active_lang(call.state(), args.text("code")));
}

CommandResult get_medicao_uso(Call&, const DecodedArgs&) { return Json(app::get_medicao_uso()); }
// The key is "ligada", where the other switches use "on"; a caller sending "on" does not match
// this spec.
constexpr ArgSpec set_medicao_uso_args[] = {{"ligada", ArgKind::Bool}};
CommandResult set_medicao_uso(Call&, const DecodedArgs& args) {
  return null_unless_failed(app::set_medicao_uso(args.boolean("ligada")));
}

CommandResult history_get_enabled(Call&, const DecodedArgs&) { return Json(app::history_get_enabled()); }
constexpr ArgSpec history_set_enabled_args[] = {{"on", ArgKind::Bool}};
CommandResult history_set_enabled(Call&, const DecodedArgs& args) {
  // Just the preference is handed over: with no AppState passed, this handler does not open, close
  // or clear the store.
  return null_unless_failed(app::history_set_enabled(args.boolean("on")));
}

// A new target language restarts a running pipeline, which joins its worker: serial.
constexpr CommandSpec kRows[] = {
    {"get_bg_alpha", Runs::MainThread, {}, get_bg_alpha},
    {"set_bg_alpha", Runs::MainThread, set_bg_alpha_args, set_bg_alpha},
    {"get_text_alpha", Runs::MainThread, {}, get_text_alpha},
    {"set_text_alpha", Runs::MainThread, set_text_alpha_args, set_text_alpha},
    {"get_caption_size", Runs::MainThread, {}, get_caption_size},
    {"set_caption_size", Runs::MainThread, set_caption_size_args, set_caption_size},
    {"get_show_original", Runs::MainThread, {}, get_show_original},
    {"set_show_original", Runs::MainThread, set_show_original_args, set_show_original},
    {"get_click_through", Runs::MainThread, {}, get_click_through},
    {"set_click_through", Runs::MainThread, set_click_through_args, set_click_through},
    {"get_content_protected", Runs::MainThread, {}, get_content_protected},
    {"set_content_protected", Runs::MainThread, set_content_protected_args, set_content_protected},
    {"get_target_lang", Runs::MainThread, {}, get_target_lang},
    {"set_target_lang", Runs::SerialThread, set_target_lang_args, set_target_lang},
    {"set_active_lang", Runs::MainThread, set_active_lang_args, set_active_lang},
    {"get_medicao_uso", Runs::MainThread, {}, get_medicao_uso},
    {"set_medicao_uso", Runs::MainThread, set_medicao_uso_args, set_medicao_uso},
    {"history_get_enabled", Runs::MainThread, {}, history_get_enabled},
    {"history_set_enabled", Runs::MainThread, history_set_enabled_args, history_set_enabled},
};

}  // namespace

// kRows has static storage, so the span stays valid after the return.
std::span<const CommandSpec> preference_commands() { return kRows; }

}  // namespace tavro::commands
