// Runs one update install in a process of its own, so tests can stop it at a chosen step
// (SIGKILL, as a power cut or a killed session would) or run it without root's rights.
//   cloud_update_probe FEED PUBKEY PROGRAM [--kill-at STEP] [--as-nobody] [--restart ARG...]
// Prints "ok" or "error: {text}"; with --restart, a successful install runs PROGRAM in its place.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tavro/cloud/update_commands.hpp"

using namespace tavro;

namespace {
class NullSink final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  cloud::UpdaterSettings s;
  s.feed_url = argv[1];
  s.public_key = argv[2];
  s.current_version = "0.5.1";
  s.program = argv[3];
  std::string kill_at;
  bool restart = false;
  std::vector<std::string> restart_args{s.program.string()};
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    if (restart) {
      restart_args.push_back(a);
    } else if (a == "--kill-at" && i + 1 < argc) {
      kill_at = argv[++i];
    } else if (a == "--as-nobody") {
      if (setgid(65534) != 0 || setuid(65534) != 0) return 3;
    } else if (a == "--restart") {
      restart = true;
    } else if (a == "--print-arguments") {
      for (const auto& arg : cloud::own_arguments()) std::printf("[%s]", arg.c_str());
      std::printf("\n");
      return 0;
    }
  }
  auto observer = [&](cloud::InstallStep step) {
    static const char* names[] = {"downloading", "verified", "replacing", "replaced"};
    if (kill_at == names[static_cast<int>(step)]) raise(SIGKILL);
  };
  cloud::Restart restarter;
  if (restart) restarter = [&](const std::filesystem::path& program) {
    std::fflush(stdout);
    return cloud::restart_program(program, restart_args);
  };
  NullSink sink;
  auto r = cloud::install_update(s, sink, restarter, observer);
  if (r) {
    std::printf("ok\n");
    return 0;
  }
  std::printf("error: %s\n", r.error().c_str());
  return 1;
}
