#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform_texts.hpp"
#include "tavro/commands/readiness.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/platform/system.hpp"

namespace tavro::commands {
namespace {

// The desktop's sound settings: the first settings program that starts.
Status<> open_sound_settings() {
  std::string last_error = "nenhum programa de configurações de som instalado";
  for (const auto& argv : sound_settings_programs()) {
    auto r = tavro::spawn_detached(argv);
    if (r) return {};
    last_error = r.error();
  }
  return fail(last_error);
}

}  // namespace

const std::vector<std::vector<std::string>>& sound_settings_programs() {
  // The desktops' own sound pages, then the PulseAudio mixers any desktop can carry.
  static const std::vector<std::vector<std::string>> kCandidates = {
      {"gnome-control-center", "sound"}, {"systemsettings", "kcm_pulseaudio"}, {"cinnamon-settings", "sound"},
      {"mate-volume-control"},           {"pavucontrol"},                      {"pavucontrol-qt"},
  };
  return kCandidates;
}

bool sound_settings_installed() {
  const auto& all = sound_settings_programs();
  return std::any_of(all.begin(), all.end(), [](const auto& argv) { return on_search_path(argv[0]); });
}

Status<> open_external(const std::string& url) {
  // Only the scheme is compared, and no character outside ASCII lower-cases into one of
  // the scheme's letters, so an ASCII lower-casing decides exactly as a full one would.
  const std::string lowered = ascii_lower(url);
  const std::string settings = texts::kSettingsScheme;
  // A mail address goes to the desktop's mail program the same way as a web address: the
  // settings page's contact button writes one.
  const bool web = lowered.starts_with("https://") || lowered.starts_with("http://") || lowered.starts_with("mailto:");
  const bool desktop_settings = lowered.starts_with(settings);
  if (!web && !desktop_settings) return fail("scheme não permitido: " + excerpt(url));

  Status<> opened;
  if (web) {
    opened = open_url(url);
  } else if (lowered.substr(settings.size()) == "sound") {
    opened = open_sound_settings();
  } else {
    opened = fail("página de configurações desconhecida: " + excerpt(url.substr(settings.size())));
  }
  if (!opened) return fail("abrir link: " + opened.error());
  return {};
}

}  // namespace tavro::commands
