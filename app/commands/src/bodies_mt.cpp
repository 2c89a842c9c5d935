/*
 * Adapts the translation, diagnostic and Gemini key calls of the app layer to the command
 * signature: arguments are read by key, and a JSON value or an error comes out. The bodies that
 * change something pass on the app state; the queries use neither parameter.
 */
#include "bodies.hpp"
#include "tavro/app/provider_choice.hpp"

namespace tavro::commands::bodies {

CommandResult set_active_mt(Call& call, const DecodedArgs& args) {
  return null_or(app::set_active_mt(call.state(), args.text("provider"), args.text("model")));
}

CommandResult list_mt_providers(Call&, const DecodedArgs&) {
  // An explicit array, so an empty provider list answers [] where a default Json would answer
  // null.
  Json out = Json::array();
  for (const auto& row : app::list_mt_providers()) out.push_back(app::to_json(row));
  return out;
}

CommandResult get_tradutor_pronto(Call&, const DecodedArgs&) { return Json(app::translator_ready()); }

CommandResult mt_local_disponivel(Call&, const DecodedArgs&) { return Json(app::mt_local_disponivel()); }

CommandResult get_diagnostico(Call&, const DecodedArgs&) { return Json(app::get_diagnostico()); }

CommandResult has_gemini_key(Call&, const DecodedArgs&) { return Json(app::has_gemini_key()); }

CommandResult set_gemini_key(Call& call, const DecodedArgs& args) {
  return null_or(app::set_gemini_key(call.state(), args.text("key")));
}

CommandResult delete_gemini_key(Call& call, const DecodedArgs&) { return null_or(app::delete_gemini_key(call.state())); }

}  // namespace tavro::commands::bodies
