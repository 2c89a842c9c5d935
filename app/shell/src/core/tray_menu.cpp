/*
 * Builds the tray menu as a list of id, text and key hint in one of three languages.
 * App::on_tray_menu_event compares the same ids, so an id renamed here alone does nothing when
 * clicked.
 */
#include "tavro/shell/tray_menu.hpp"

#include "tavro/core/diag.hpp"
#include "tavro/shell/shortcuts.hpp"

namespace tavro::shell {
namespace {

// The tables below fill these fields by position, and swapped texts would still compile.
struct Labels {
  const char* toggle;
  const char* start;
  const char* stop;
  const char* tutor;
  const char* settings;
  const char* quit;
  const char* update;
};

constexpr Labels kPt{"Mostrar / esconder overlay", "Iniciar tradução", "Pausar tradução", "Modo Professor…",
                     "Abrir Ajustes…", "Sair", "Atualizar para"};
constexpr Labels kEn{"Show / hide overlay", "Start translating", "Pause translating", "Teacher Mode…",
                     "Open Settings…", "Quit", "Update to"};
constexpr Labels kEs{"Mostrar / ocultar overlay", "Empezar a traducir", "Pausar la traducción", "Modo Profesor…",
                     "Abrir Ajustes…", "Salir", "Actualizar a"};

}  // namespace

std::vector<TrayEntry> build_tray_entries(std::string_view ui_lang, bool tutor_on,
                                          const std::optional<std::string>& pending_version) {
  // Matching is exact: any code other than "en" or "es", even "en-US", gets Portuguese.
  const Labels& l = ui_lang == "en" ? kEn : ui_lang == "es" ? kEs : kPt;
  std::vector<TrayEntry> menu = {
      {"toggle-overlay", l.toggle, std::string(kShortcuts[0].label)},
      {"", "", ""},
      {"pipeline-start", l.start, ""},
      {"pipeline-stop", l.stop, ""},
      {"", "", ""},
      {"open-settings", l.settings, ""},
      {"quit", l.quit, "Ctrl+Q"},
  };
  if (tutor_on) {
    // Index 4 lies right after pipeline-stop only while nothing has been put in front, so the
    // update entries must be inserted later.
    menu.insert(menu.begin() + 4, TrayEntry{"open-tutor", l.tutor, ""});
  } else {
    diag("tray", "Modo Professor oculto (TAVRO_TUTOR=1 para habilitar)");
  }
  if (pending_version) {
    menu.insert(menu.begin(), TrayEntry{"", "", ""});
    menu.insert(menu.begin(), TrayEntry{"update-open", std::string(l.update) + " " + *pending_version + "…", ""});
  }
  return menu;
}

}  // namespace tavro::shell
