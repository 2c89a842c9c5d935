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
  static const std::vector<std::vector<std::string>> kCandidates = {
      {"gnome-control-center", "sound"},
      {"systemsettings", "kcm_pulseaudio"},
      {"pavucontrol"},
  };
  std::string last_error;
  for (const auto& argv : kCandidates) {
    auto r = tavro::spawn_detached(argv);
    if (r) return {};
    last_error = r.error();
  }
  return fail(last_error);
}

}  // namespace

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
