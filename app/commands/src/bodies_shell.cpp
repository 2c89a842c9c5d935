/*
 * Serves the commands about the application itself: setup checks, system analysis, external links,
 * languages, version and the settings window. Most bodies only wrap one call, while abrir_ajustes
 * and set_ui_lang depend on the order of their steps.
 */
#include "bodies.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/build_config.hpp"
#include "tavro/commands/readiness.hpp"

namespace tavro::commands::bodies {

CommandResult get_setup_status(Call&, const DecodedArgs&) { return checklist_json(setup_checklist()); }

CommandResult get_system_analysis(Call&, const DecodedArgs&) { return system_analysis(); }

CommandResult open_external(Call&, const DecodedArgs& args) { return null_or(commands::open_external(args.text("url"))); }

CommandResult list_languages(Call&, const DecodedArgs&) {
  Json out = Json::array();
  for (const auto& lang : app::list_languages()) out.push_back(app::to_json(lang));
  return out;
}

CommandResult get_app_version(Call&, const DecodedArgs&) { return Json(build::kVersion); }

CommandResult get_global_shortcut_label(Call&, const DecodedArgs&) { return Json("Ctrl+Alt+L"); }

CommandResult abrir_ajustes(Call& call, const DecodedArgs& args) {
  // The tab event goes out only once the window reports itself shown; the answer is null either
  // way.
  if (call.windows().show_settings_window()) call.events().emit("ui:abrir-aba", Json(args.text("aba")));
  return Json(nullptr);
}

CommandResult set_ui_lang(Call& call, const DecodedArgs& args) {
  const std::string& lang = args.text("lang");
  if (!app::is_ui_lang(lang)) return fail("idioma desconhecido: " + lang);
  // Choosing the current language again skips both the write and the tray rebuild.
  if (lang == app::ui_lang()) return Json(nullptr);
  auto written = app::write_ui_lang(lang);
  if (!written) return fail(std::move(written).error());
  // Comes after the write, so a failed write leaves the menu as it was.
  call.windows().rebuild_tray_menu();
  return Json(nullptr);
}

}  // namespace tavro::commands::bodies
