/*
 * Exposes the stored preferences as pairs of commands: a getter wraps the app's current value as
 * JSON, and a setter passes one decoded argument on and lets null_or shape the answer. What a
 * setter takes from the call differs: the event sink, the shell, the app state or nothing. That
 * choice follows what the app function needs to carry out the change.
 */
#include "bodies.hpp"
#include "tavro/app/preferences.hpp"

namespace tavro::commands::bodies {

CommandResult get_bg_alpha(Call&, const DecodedArgs&) { return Json(app::get_bg_alpha()); }
CommandResult set_bg_alpha(Call& call, const DecodedArgs& args) {
  // The argument is read as a double; for an F64 argument decode_value widens a JSON integer, so a
  // page sending 1 arrives here as 1.0.
  return null_or(app::set_bg_alpha(call.events(), args.f64("value")));
}

CommandResult get_text_alpha(Call&, const DecodedArgs&) { return Json(app::get_text_alpha()); }
CommandResult set_text_alpha(Call& call, const DecodedArgs& args) {
  return null_or(app::set_text_alpha(call.events(), args.f64("value")));
}

CommandResult get_caption_size(Call&, const DecodedArgs&) { return Json(app::get_caption_size()); }
CommandResult set_caption_size(Call& call, const DecodedArgs& args) {
  return null_or(app::set_caption_size(call.events(), args.text("size")));
}

CommandResult get_show_original(Call&, const DecodedArgs&) { return Json(app::get_show_original()); }
CommandResult set_show_original(Call& call, const DecodedArgs& args) {
  return null_or(app::set_show_original(call.events(), args.boolean("on")));
}

CommandResult get_click_through(Call&, const DecodedArgs&) { return Json(app::get_click_through()); }
CommandResult set_click_through(Call& call, const DecodedArgs& args) {
  return null_or(app::set_click_through(call.state().shell, args.boolean("on")));
}

CommandResult get_content_protected(Call&, const DecodedArgs&) { return Json(app::get_content_protected()); }
CommandResult set_content_protected(Call& call, const DecodedArgs& args) {
  // Needs both the shell and the event sink, unlike set_click_through, which takes the shell
  // alone.
  return null_or(app::set_content_protected(call.state().shell, call.events(), args.boolean("on")));
}

CommandResult get_target_lang(Call&, const DecodedArgs&) { return Json(app::get_target_lang()); }
CommandResult set_target_lang(Call& call, const DecodedArgs& args) {
  return null_or(app::set_target_lang(call.state(), args.text("code")));
}

CommandResult set_active_lang(Call& call, const DecodedArgs& args) {
  // Takes the same code argument as set_target_lang but has no getter beside it here.
  return null_or(app::set_active_lang(call.state(), args.text("code")));
}

CommandResult get_medicao_uso(Call&, const DecodedArgs&) { return Json(app::get_medicao_uso()); }
// The argument key is ligada, not on as in the other switches.
CommandResult set_medicao_uso(Call&, const DecodedArgs& args) { return null_or(app::set_medicao_uso(args.boolean("ligada"))); }

CommandResult history_get_enabled(Call&, const DecodedArgs&) { return Json(app::history_get_enabled()); }
CommandResult history_set_enabled(Call&, const DecodedArgs& args) {
  return null_or(app::history_set_enabled(args.boolean("on")));
}

}  // namespace tavro::commands::bodies
