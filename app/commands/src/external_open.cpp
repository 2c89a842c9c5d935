#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform_texts.hpp"
#include "tavro/commands/readiness.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/platform/system.hpp"

extern char** environ;

namespace tavro::commands {
namespace {

// Starts a program found on the search path with the given arguments, directly (no shell),
// without waiting for it; the child is reaped in the background.
Status<> spawn_detached(const std::vector<std::string>& argv_in) {
  std::vector<std::string> args = argv_in;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail(std::string(std::strerror(rc)));
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

// The desktop's sound settings: the first settings program that starts.
Status<> open_sound_settings() {
  static const std::vector<std::vector<std::string>> kCandidates = {
      {"gnome-control-center", "sound"},
      {"systemsettings", "kcm_pulseaudio"},
      {"pavucontrol"},
  };
  std::string last_error;
  for (const auto& argv : kCandidates) {
    auto r = spawn_detached(argv);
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
  const bool web = lowered.starts_with("https://") || lowered.starts_with("http://");
  const bool desktop_settings = lowered.starts_with(settings);
  if (!web && !desktop_settings) return fail("scheme não permitido: " + url);

  Status<> opened;
  if (web) {
    opened = open_url(url);
  } else if (lowered.substr(settings.size()) == "sound") {
    opened = open_sound_settings();
  } else {
    opened = fail("página de configurações desconhecida: " + url.substr(settings.size()));
  }
  if (!opened) return fail("abrir link: " + opened.error());
  return {};
}

}  // namespace tavro::commands
