/*
 * Drives updates from check to restart: a loop that looks for a newer release and announces it, an
 * install that only one caller at a time may run, and a restart of the program with the arguments
 * it was started with. Updater does the network and file work, and its errors are passed on here
 * with a prefix saying which stage failed. The launch arguments have to be kept at start, before
 * the deep links in argv are wiped.
 */
#include "tavro/cloud/update_commands.hpp"

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "tavro/cloud/deep_link.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/core/prefs.hpp"

namespace tavro::cloud {
namespace {

// Raised while an install runs, so two calls cannot write the same temporary file and replace the
// program together.
std::atomic<bool> installing{false};

// The arguments a restart runs with, kept at start; empty when nothing was kept.
std::vector<std::string>& launch_arguments() {
  static std::vector<std::string> args;
  return args;
}

// Leaves out the arguments that carry deep links, so a restart does not handle an old link again.
// Element 0, the program's name, stays whatever it holds.
std::vector<std::string> without_links(const std::vector<std::string>& all) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (i == 0 || deep_links_in({all[i]}).empty()) out.push_back(all[i]);
  return out;
}

UpdateInfo info_of(const FeedRelease& r, const UpdaterSettings& s) {
  return UpdateInfo{r.version, s.current_version, r.notes, r.date};
}

}  // namespace

Result<std::optional<UpdateInfo>> check_for_update(const UpdaterSettings& settings) {
  Headers extra;
  if (!pref_on_unless_zero("medicao-uso")) extra.emplace_back(kMeteringHeader, "nao");
  auto updater = Updater::make(settings);
  if (!updater) return fail("updater indisponível: " + updater.error());
  auto found = updater->check(extra);
  if (!found) return fail("não deu pra verificar: " + found.error());
  if (!*found) return std::optional<UpdateInfo>();
  return std::optional<UpdateInfo>(info_of(**found, updater->settings()));
}

// Blocks its thread until a release is found, then returns after announcing it once. A failed
// check and an up-to-date answer are treated alike: a log line, a sleep of one interval, another
// try.
void run_background_update_check(const UpdateCheck& check, const AnnounceUpdate& announce, EventSink& sink,
                                 std::chrono::milliseconds interval) {
  while (true) {
    auto r = check();
    if (r && *r) {
      const UpdateInfo& u = **r;
      diag("update", "versão " + u.versao + " disponível (atual " + u.atual + ")");
      // Stored before the announcement and the event, so whoever reacts to them already finds it
      // through pending_update().
      set_pending_update(u);
      if (announce) announce(u.versao);
      sink.emit(kUpdateAvailableEvent, to_json(u));
      return;
    }
    diag("update", r ? std::string("já está na última versão") : "verificação falhou (não-fatal): " + r.error());
    std::this_thread::sleep_for(interval);
  }
}

void keep_launch_arguments(int argc, char** argv) {
  launch_arguments() = without_links(std::vector<std::string>(argv, argv + argc));
}

std::vector<std::string> take_launch_arguments(int argc, char** argv) {
  // Copied with links intact and without the program's name, before the wipe below touches argv;
  // with argc at 0 the range is empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  keep_launch_arguments(argc, argv);
  wipe_deep_link_args(argc, argv);
  return args;
}

Status<> restart_self(const std::filesystem::path& program) {
  const std::vector<std::string> args =
      launch_arguments().empty() ? without_links(own_arguments()) : launch_arguments();
  // A successful exec replaces the process without flushing stdio, so buffered output would be
  // lost.
  std::fflush(stdout);
  std::fflush(stderr);
  return restart_program(program, args);
}

Status<> install_update(const UpdaterSettings& settings, EventSink& sink, const Restart& restart,
                        const InstallObserver& observer) {
  bool expected = false;
  // A refused call returns before release_flag exists, so it cannot lower the flag of the install
  // that is running.
  if (!installing.compare_exchange_strong(expected, true)) return fail("uma atualização já está sendo instalada");
  struct Release {
    ~Release() { installing = false; }
  } release_flag;

  auto updater = Updater::make(settings);
  if (!updater) return fail("updater indisponível: " + updater.error());
  auto found = updater->check();
  if (!found) return fail("não deu pra verificar: " + found.error());
  if (!*found) return fail("já está na última versão");
  // Named now: once the new file is renamed over it, /proc/self/exe reads "<path> (deleted)".
  auto program = updater->program();
  if (!program) return fail("falhou ao instalar: " + program.error());

  auto progress = [&sink](std::uint64_t done, std::optional<std::uint64_t> total) {
    if (!total) return sink.emit(kUpdateProgressEvent, Json(nullptr));
    // Whole percent, rounded down: 512 of 2048 bytes gives 25. A total of 0 is divided as 1.
    const std::uint64_t pct = done * 100 / std::max<std::uint64_t>(*total, 1);
    sink.emit(kUpdateProgressEvent, Json(static_cast<std::uint32_t>(pct)));
  };
  if (auto s = updater->install(**found, progress, observer); !s) return fail("falhou ao instalar: " + s.error());
  diag("update", "versão " + (*found)->version + " instalada; reiniciando");
  // With no restart given, the new file is in place while this process goes on running the old
  // one.
  if (!restart) return {};
  if (auto s = restart(*program); !s) return fail("atualização instalada, mas não reiniciou: " + s.error());
  return {};
}

}  // namespace tavro::cloud
