// The settings page's Home tab, the program's version and interface language, and the
// settings window.
#include "area.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/build_config.hpp"
#include "tavro/commands/readiness.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::commands {
namespace {

// The translator row may wait on the network: with Ollama as the provider in force it asks the
// server for its models, for up to three seconds.
CommandResult get_setup_status(Call&, const DecodedArgs&) { return checklist_json(setup_checklist()); }

// Memory is cut down to whole GiB before the 16 GB test, so a machine that reports 15.6 GiB counts
// as 15 and gets the constrained advice. A reading of zero is taken as 16.
CommandResult get_system_analysis(Call&, const DecodedArgs&) { return system_analysis(); }

constexpr ArgSpec open_external_args[] = {{"url", ArgKind::Text}};
// The call needs its commands:: prefix: without it, lookup stops at this handler of the same name,
// which takes other arguments.
CommandResult open_external(Call&, const DecodedArgs& args) {
  return null_unless_failed(commands::open_external(args.text("url")));
}

CommandResult list_languages(Call&, const DecodedArgs&) {
  Json out = Json::array();
  for (const auto& lang : app::list_languages()) out.push_back(app::to_json(lang));
  return out;
}

CommandResult get_app_version(Call&, const DecodedArgs&) { return Json(build::kVersion); }

CommandResult get_global_shortcut_label(Call&, const DecodedArgs&) { return Json("Ctrl+Alt+L"); }

constexpr ArgSpec abrir_ajustes_args[] = {kApp, {"aba", ArgKind::Text}};
CommandResult abrir_ajustes(Call& call, const DecodedArgs& args) {
  // The tab event goes out only when the window call reports true; the page gets null in both
  // cases.
  if (call.windows().show_settings_window()) call.events().emit("ui:abrir-aba", Json(args.text("aba")));
  return Json(nullptr);
}

constexpr ArgSpec set_ui_lang_args[] = {{"lang", ArgKind::Text}, kApp};
CommandResult set_ui_lang(Call& call, const DecodedArgs& args) {
  const std::string& lang = args.text("lang");
  if (!app::is_ui_lang(lang)) return fail("idioma desconhecido: " + excerpt(lang));
  // Choosing the language already in force ends here, with no write and no tray rebuild.
  if (lang == app::ui_lang()) return Json(nullptr);
  auto written = app::write_ui_lang(lang);
  if (!written) return fail(std::move(written).error());
  // The tray is rebuilt only after the new language is written, so a failed write leaves the menu
  // as it was.
  call.windows().rebuild_tray_menu();
  return Json(nullptr);
}

// The checklist reads the keyring and the data folder: a task, so the page never waits on it.
constexpr CommandSpec kRows[] = {
    {"get_setup_status", Runs::Task, {}, get_setup_status},
    {"get_system_analysis", Runs::MainThread, {}, get_system_analysis},
    {"open_external", Runs::MainThread, open_external_args, open_external},
    {"list_languages", Runs::MainThread, {}, list_languages},
    {"get_app_version", Runs::MainThread, {}, get_app_version},
    {"get_global_shortcut_label", Runs::MainThread, {}, get_global_shortcut_label},
    {"abrir_ajustes", Runs::MainThread, abrir_ajustes_args, abrir_ajustes},
    {"set_ui_lang", Runs::MainThread, set_ui_lang_args, set_ui_lang},
};

}  // namespace

std::span<const CommandSpec> shell_commands() { return kRows; }

}  // namespace tavro::commands
