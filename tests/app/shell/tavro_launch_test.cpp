// Launches the real program on a private X server (tests/tools/with-xvfb) with its own data
// and runtime folders: the overlay maps, the pages reach the native side through the bridge,
// a second launch hands over, ends with 0 and leaves the keyboard focus on the settings window
// it showed, the tray's quit item ends the first with 0, and
// a copy that could not become the single instance leaves another copy's open session alone.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "real_program.hpp"
#include "tavro/store/history_store.hpp"
#include "tavro/store/queries.hpp"
#include "tavro/store/writes.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/model_files.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/vision/capture.hpp"
#include "tavro/vision/ocr.hpp"

// Last: Xlib's macros (Status, None) would clash with the names above.
#include <X11/Xlib.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using tavro::testing::eventually;
using tavro::testing::kProgram;
using tavro::testing::Program;
using tavro::testing::program_env;
using tavro::testing::read_file;
using tavro::testing::run;
using tavro::testing::TempDir;

// The tray's quit ends the program at once, but its exit status comes only once the kernel
// has torn down its address space, which on a heavily loaded machine has taken 15-20 s.
constexpr auto kQuitLimit = 120s;
// What the program is waited for at most to show a state it must reach (a page answered, a
// window mapped or gone, a line logged): only a guard against a hang, since one CPU shared
// with busy loops takes minutes to load the pages.
constexpr auto kPatience = 300s;

// The names of the processes whose parent is pid.
std::vector<std::string> child_names(pid_t pid) {
  std::vector<std::string> names;
  std::istringstream pids(run("pgrep -P " + std::to_string(pid)));
  for (std::string child; pids >> child;) {
    std::string name = read_file("/proc/" + child + "/comm");
    name.erase(name.find_last_not_of("\n") + 1);
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// The overlay's window ids once it is mapped: its role tells it from the tray icon, which
// carries the program's name too under a panel.
// The role of the window a window manager says has the keyboard focus.
constexpr const char* kActiveRole =
    "w=$(xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' | head -n1); [ -n \"$w\" ] && "
    "xprop -id $w WM_WINDOW_ROLE 2>/dev/null | grep -o '\"[a-z-]*\"'";

constexpr const char* kFindOverlay =
    "for w in $(xdotool search --onlyvisible --name '^Tavro$' 2>/dev/null); do xprop -id $w WM_WINDOW_ROLE | grep -q '\"overlay\"' && echo $w; done";

TEST(TavroLaunch, OverlayMapsSecondLaunchHandsOverAndTrayQuitEndsWithZero) {
  ASSERT_NE(::getenv("DISPLAY"), nullptr) << "run through tests/tools/with-xvfb";
  TempDir root;
  ::mkdir((root.path() / "run").c_str(), 0700);
  // The first-use model download starts and gets no answer until the end: the quit below comes
  // in the middle of it.
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool requested = false, released = false;
  tavro::testing::LoopbackServer hub;
  hub.server().Get("/models/ggml-base.bin", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(gate_mutex);
    requested = true;
    gate.notify_all();
    gate.wait(lock, [&] { return released; });
    res.status = 404;
  });
  hub.start();
  struct Release {
    std::function<void()> fn;
    ~Release() { fn(); }
  } release{[&] {
    std::lock_guard lock(gate_mutex);
    released = true;
    gate.notify_all();
  }};
  auto env = program_env(root);
  env.push_back("TAVRO_TEST_WHISPER_BASE=" + hub.base() + "/models");
  const std::string err = (root.path() / "first.err").string();
  // A locked screen region, for the repeat shortcut below.
  const auto models = root.path() / "data" / "Tavro" / "models";
  std::filesystem::create_directories(models);
  std::ofstream(models / ".vision-locked-region") << "0,0,0,0,400,200";

  Program first(env, err);
  ASSERT_GT(first.pid(), 0);

  // The overlay: found by its role (under a panel the tray icon carries the program's name
  // too), mapped, at its declared size.
  std::string overlay;
  ASSERT_TRUE(eventually(
      [&] {
        overlay = run(std::string(kFindOverlay) + " | head -n1");
        return !overlay.empty();
      },
      kPatience))
      << read_file(err);
  overlay.erase(overlay.find_last_not_of("\n") + 1);
  const std::string info = run("xwininfo -id " + overlay);
  EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
  EXPECT_NE(info.find("Width: 720"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 180"), std::string::npos) << info;
  // Kept above other windows and never shrunk below its minimum, both from its window spec.
  const std::string props = run("xprop -id " + overlay + " _NET_WM_STATE WM_NORMAL_HINTS");
  EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
  EXPECT_NE(props.find("minimum size: 360 by 110"), std::string::npos) << props;

  // Both pages ran their scripts under the policy and were answered through the bridge.
  EXPECT_TRUE(eventually(
      [&] {
        const std::string lines = read_file(err);
        return lines.find("[bridge] overlay ui_ready ok") != std::string::npos &&
               lines.find("[bridge] settings ui_ready ok") != std::string::npos;
      },
      kPatience))
      << read_file(err);
  // No model yet: the start names the one the first use is fetching.
  EXPECT_TRUE(eventually([&] { return read_file(err).find("[overlay] auto-start pulou: baixando o modelo `ggml-base.bin`") != std::string::npos; }, kPatience))
      << read_file(err);
  // The pages draw in software: with both shown, no GL driver was loaded into the program's
  // own process (the toolkit and the engine each load one at start unless told so).
  const std::string maps = read_file("/proc/" + std::to_string(first.pid()) + "/maps");
  ASSERT_FALSE(maps.empty());
  for (const char* driver : {"libGLX_mesa", "libEGL_mesa", "libgallium", "libLLVM"})
    EXPECT_EQ(maps.find(driver), std::string::npos) << driver;
  // The tutor's speech libraries and the text recogniser are opened on first use, not at start.
  for (const char* lib : {"libonnxruntime", "libespeak-ng", "libtesseract", "libleptonica"})
    EXPECT_EQ(maps.find(lib), std::string::npos) << lib;
  // The tray icon is drawn from the program's own pixels, without an image decoder: the only
  // processes below the program are the web engine's.
  for (const std::string& child : child_names(first.pid()))
    EXPECT_TRUE(child.rfind("WebKit", 0) == 0) << child << " runs below the program";
  const std::string lines = read_file(err);
  EXPECT_NE(lines.find("[shortcut] Ctrl+Alt+L liga/desliga o overlay"), std::string::npos) << lines;
  EXPECT_TRUE(std::filesystem::exists(root.path() / "data" / "Tavro" / "models" / "tavro-tray.png"));

  // The global shortcuts: Ctrl+Alt+L hides the overlay and shows it again, Ctrl+Alt+P pauses.
  auto overlay_visible = [] { return !run(kFindOverlay).empty(); };
  run("xdotool key ctrl+alt+l");
  EXPECT_TRUE(eventually([&] { return !overlay_visible(); }, kPatience))
      << run("xwininfo -root -tree | grep -i tavro") << read_file(err);
  run("xdotool key ctrl+alt+l");
  EXPECT_TRUE(eventually(overlay_visible, kPatience)) << run("xwininfo -root -tree | grep -i tavro") << read_file(err);
  run("xdotool key ctrl+alt+p");
  EXPECT_TRUE(eventually([&] { return read_file(err).find("[shortcut] captura PAUSADA") != std::string::npos; }, kPatience))
      << read_file(err);
  // Ctrl+Alt+R reads the locked region: the recogniser is opened then, and recognises.
  run("xdotool key ctrl+alt+r");
  EXPECT_TRUE(eventually([&] { return read_file(err).find("[vision] OCR retornou") != std::string::npos; }, kPatience))
      << read_file(err);
  EXPECT_NE(read_file("/proc/" + std::to_string(first.pid()) + "/maps").find("libtesseract"), std::string::npos);

  // A second launch hands over and ends; the first keeps running.
  Program second(env, (root.path() / "second.err").string());
  ASSERT_GT(second.pid(), 0);
  EXPECT_EQ(second.wait_exit(kQuitLimit), 0) << read_file(root.path() / "second.err");
  EXPECT_FALSE(first.wait_exit(500ms));
  // It showed the settings window with the focus, never the overlay.
  const char* desktop = ::getenv("TAVRO_DESKTOP");
  if (desktop && std::string(desktop) != "none") {
    EXPECT_TRUE(eventually([] { return run(kActiveRole).find("\"settings\"") != std::string::npos; }, 20s))
        << "the focus is on " << run(kActiveRole);
  }

  // The tray's quit item, driven through its handler, while the model download waits for its
  // answer.
  {
    std::unique_lock lock(gate_mutex);
    ASSERT_TRUE(gate.wait_for(lock, kPatience, [&] { return requested; })) << read_file(err);
  }
  ASSERT_EQ(::kill(first.pid(), SIGUSR2), 0);
  EXPECT_EQ(first.wait_exit(kQuitLimit), 0) << read_file(err);
  // Under every panel, the tray's icon included, the toolkit found nothing to complain of.
  EXPECT_EQ(read_file(err).find("-CRITICAL"), std::string::npos) << read_file(err);
}

// A copy that cannot claim the single-instance socket may be running beside another copy
// that owns an open session: its start-up leaves that session open.
TEST(TavroLaunch, CopyWithoutTheInstanceSocketLeavesOpenSessionsAlone) {
  ASSERT_NE(::getenv("DISPLAY"), nullptr) << "run through tests/tools/with-xvfb";
  TempDir root;
  ::mkdir((root.path() / "run").c_str(), 0700);
  // The socket's folder is a plain file, so the claim fails and start-up goes on without it.
  std::fclose(std::fopen((root.path() / "run" / "tavro").c_str(), "wb"));
  const auto db = root.path() / "data" / "Tavro" / "models" / "tavro.db";
  std::int64_t live = 0;
  {
    auto store = tavro::store::open_store(db);
    ASSERT_TRUE(store.ok()) << store.error();
    live = *tavro::store::open_session(**store, 1000, "en", "pt");
    ASSERT_TRUE(tavro::store::save_caption(**store, {live, "audio", "a", "b", "en", "pt", "p", 1500}).ok());
  }

  const std::string err = (root.path() / "copy.err").string();
  Program copy(program_env(root), err);
  ASSERT_GT(copy.pid(), 0);
  ASSERT_TRUE(eventually([&] { return read_file(err).find("[bridge] overlay ui_ready ok") != std::string::npos; }, kPatience))
      << read_file(err);
  EXPECT_NE(read_file(err).find("instância única indisponível"), std::string::npos) << read_file(err);
  ASSERT_EQ(::kill(copy.pid(), SIGUSR2), 0);
  EXPECT_EQ(copy.wait_exit(kQuitLimit), 0) << read_file(err);

  auto store = tavro::store::open_store(db, tavro::store::OpenSessions::Leave);
  ASSERT_TRUE(store.ok()) << store.error();
  auto sessions = tavro::store::list_sessions(**store, 10, 0);
  ASSERT_TRUE(sessions.ok()) << sessions.error();
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ((*sessions)[0].id, live);
  EXPECT_EQ((*sessions)[0].ended_at, std::nullopt);
}

// A history file an earlier version wrote is upgraded after the windows are up: the overlay is
// on the screen while the upgrade runs, and the pages are answered once it is done.
TEST(TavroLaunch, OverlayComesUpBeforeAnOlderHistoryIsUpgraded) {
  ASSERT_NE(::getenv("DISPLAY"), nullptr) << "run through tests/tools/with-xvfb";
  TempDir root;
  ::mkdir((root.path() / "run").c_str(), 0700);
  const auto path = root.path() / "data" / "Tavro" / "models" / "tavro.db";
  ASSERT_TRUE(tavro::store::open_store(path).ok());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // The previous format (no session-list indexes, a full-text index without prefixes) holding
  // 30,000 captions, over which the upgrade builds two indexes.
  const int rc = sqlite3_exec(
      db,
      "BEGIN; DROP INDEX idx_captures_subject; DROP INDEX idx_captures_longest; DROP TABLE captures_fts; "
      "CREATE VIRTUAL TABLE captures_fts USING fts5(original, translated, content='captures', content_rowid='id'); "
      "INSERT INTO sessions (id, started_at, ended_at, caption_count) VALUES (1, 0, 30000, 30000); "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
      "INSERT INTO captures (session_id, kind, original, translated, created_at) "
      "SELECT 1, 'audio', 'caption number ' || i || ' about the weather w' || (i % 997), "
      "'legenda número ' || i || ' sobre o tempo t' || (i % 991), i FROM n; "
      "PRAGMA user_version = 2; COMMIT",
      nullptr, nullptr, &error);
  ASSERT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_close(db);

  const std::string err = (root.path() / "upgrade.err").string();
  // The upgrade is held until the overlay has been seen, whatever the two take on this machine.
  const auto hold = root.path() / "hold-upgrade";
  std::ofstream(hold) << "";
  auto env = program_env(root);
  env.push_back("TAVRO_TEST_HOLD_UPGRADE=" + hold.string());
  Program program(env, err);
  ASSERT_GT(program.pid(), 0);
  ASSERT_TRUE(eventually(
      [&] { return read_file(err).find("[store] atualizando o histórico de uma versão anterior…") != std::string::npos; },
      kPatience))
      << read_file(err);
  EXPECT_TRUE(eventually([&] { return !run(kFindOverlay).empty(); }, kPatience)) << "the overlay waited for the upgrade";
  std::filesystem::remove(hold);
  EXPECT_TRUE(eventually(
      [&] {
        const std::string lines = read_file(err);
        const auto done = lines.find("[store] histórico atualizado");
        const auto answered = lines.find("[bridge] overlay ui_ready ok");
        return done != std::string::npos && answered != std::string::npos && done < answered;
      },
      kPatience))
      << read_file(err);
  ASSERT_EQ(::kill(program.pid(), SIGUSR2), 0);
  EXPECT_EQ(program.wait_exit(kQuitLimit), 0) << read_file(err);

  auto store = tavro::store::open_store(path, tavro::store::OpenSessions::Leave, [] { ADD_FAILURE() << "not upgraded"; });
  ASSERT_TRUE(store.ok()) << store.error();
  auto found = tavro::store::search(**store, "w99", 10);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->size(), 10u);
}

}  // namespace

namespace {

// What a window (by its role, the window's label) shows, read from the screen with the
// recogniser.
std::string text_in_window(const std::string& role) {
  std::string id;
  std::istringstream ids(run("xdotool search --onlyvisible --classname '^tavro$' 2>/dev/null"));
  for (std::string candidate; ids >> candidate && id.empty();)
    if (run("xprop -id " + candidate + " WM_WINDOW_ROLE").find('"' + role + '"') != std::string::npos) id = candidate;
  if (id.empty()) return {};
  const std::string info = run("xwininfo -id " + id);
  auto field = [&](const std::string& name) {
    const auto at = info.find(name);
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size());
  };
  const int x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:");
  const int w = field("Width:"), h = field("Height:");
  if (w <= 0 || h <= 0) return {};
  auto png = tavro::vision::capture_region({0, 0, x, y, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
  if (!png) return {};
  auto text = tavro::vision::ocr_image(*png);
  return text ? *text : std::string();
}

std::string stored_session_token() {
  std::string out = run("secret-tool lookup service Tavro account 'Tavro session token' 2>/dev/null");
  return out;
}

TEST(TavroLaunch, SignInLinksAtStartAndFromASecondLaunchAndTheFirstModelDownload) {
  ASSERT_NE(::getenv("DISPLAY"), nullptr) << "run through tests/tools/with-xvfb";
  ASSERT_NE(::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through tests/tools/with-keyring";
  tavro::testing::LoopbackServer hub;
  hub.server().Get("/models/ggml-base.bin", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(tavro::testing::whisper_model_bytes(), "application/octet-stream");
  });
  hub.start();

  TempDir root;
  ::mkdir((root.path() / "run").c_str(), 0700);
  auto env = program_env(root);
  env.push_back("TAVRO_TEST_WHISPER_BASE=" + hub.base() + "/models");
  // English pages, whatever the machine's locale, so the screen can be read back.
  std::erase_if(env, [](const std::string& v) {
    return v.rfind("LANG=", 0) == 0 || v.rfind("LC_", 0) == 0 || v.rfind("LANGUAGE=", 0) == 0;
  });
  env.push_back("LANG=en_US.UTF-8");
  const std::string err = (root.path() / "first.err").string();
  const auto models = root.path() / "data" / "Tavro" / "models";

  // Started by the desktop with a sign-in link this run never asked for: it waits for the
  // user's word on the account tab, and nothing is stored meanwhile.
  const std::string kWaiting = "[deep-link] link de acesso não pedido aqui: esperando a confirmação na aba Conta";
  auto waiting_lines = [&] {
    const std::string lines = read_file(err);
    std::size_t n = 0;
    for (auto at = lines.find(kWaiting); at != std::string::npos; at = lines.find(kWaiting, at + 1)) ++n;
    return n;
  };
  Program first(env, err, {"tavro://auth?token=first-secret-token"});
  ASSERT_GT(first.pid(), 0);
  ASSERT_TRUE(eventually([&] { return waiting_lines() == 1; }, kPatience)) << read_file(err);
  EXPECT_EQ(stored_session_token(), "");
  // The token is gone from the program's command line, which every local user can read.
  const std::string cmdline = read_file("/proc/" + std::to_string(first.pid()) + "/cmdline");
  EXPECT_NE(cmdline.find(kProgram), std::string::npos) << "the command line was read";
  EXPECT_EQ(cmdline.find("secret-token"), std::string::npos);
  EXPECT_NE(read_file(err).find("[deep-link] url de lancamento: tavro://auth"), std::string::npos) << read_file(err);
  // The link came before the settings page had loaded: the window still opens at the account
  // tab, asking. The overlay stays above every window and overlaps the
  // settings window on this screen wherever it is moved, so it is hidden through its shortcut
  // for the screen to be read, once the shortcut is bound and the start-up's own showing of
  // the overlay is over (and again should it come back).
  EXPECT_TRUE(eventually(
      [&] {
        const std::string lines = read_file(err);
        return lines.find("[shortcut] Ctrl+Alt+L liga/desliga o overlay") != std::string::npos &&
               lines.find("[overlay] auto-start") != std::string::npos && !run(kFindOverlay).empty();
      },
      kPatience))
      << read_file(err);
  std::string shown;
  EXPECT_TRUE(eventually(
      [&] {
        if (!run(kFindOverlay).empty()) {
          run("xdotool key ctrl+alt+l");
          if (!eventually([&] { return run(kFindOverlay).empty(); }, kPatience)) return false;
        }
        shown = text_in_window("settings");
        return shown.find("Sign in with the link you opened?") != std::string::npos;
      },
      kPatience))
      << shown;

  // No model yet: the base model arrives from the hub's stand-in and becomes the active one.
  EXPECT_TRUE(eventually([&] { return read_file(models / ".active") == "ggml-base.bin"; }, kPatience)) << read_file(err);
  EXPECT_EQ(read_file(models / "ggml-base.bin"), tavro::testing::whisper_model_bytes());
  EXPECT_NE(read_file(err).find("[whisper] primeiro uso: baixando ggml-base.bin automaticamente"), std::string::npos);
  // The update check ran at start and failed without ending anything.
  EXPECT_TRUE(eventually([&] { return read_file(err).find("[update] verificação falhou (não-fatal): ") != std::string::npos; }, kPatience))
      << read_file(err);

  // A second launch with a newer link hands it to the running copy and ends; it takes the
  // place of the one waiting.
  EXPECT_TRUE(eventually([&] { return read_file(err).find("[bridge] settings ui_ready ok") != std::string::npos; }, kPatience));
  Program second(env, (root.path() / "second.err").string(), {"tavro://auth?token=second-secret-token"});
  ASSERT_GT(second.pid(), 0);
  EXPECT_EQ(second.wait_exit(kQuitLimit), 0) << read_file(root.path() / "second.err");
  EXPECT_TRUE(eventually([&] { return waiting_lines() == 2; }, kPatience)) << read_file(err);
  EXPECT_FALSE(first.wait_exit(200ms));

  // Thousands of links in one launch: the sender is answered at once and ends well, and only
  // the last link is looked at.
  std::vector<std::string> many;
  for (int i = 0; i < 2000; ++i) many.push_back("tavro://auth?token=many-" + std::to_string(i) + "-secret-token");
  Program flood(env, (root.path() / "flood.err").string(), many);
  EXPECT_EQ(flood.wait_exit(kQuitLimit), 0) << read_file(root.path() / "flood.err");
  EXPECT_TRUE(eventually([&] { return read_file(err).find("[deep-link] 1999 links anteriores ignorados: vale o último") != std::string::npos; }, kPatience))
      << read_file(err);

  // Hundreds of kilobytes of arguments still reach the running copy whole; past the stated
  // bound the launch hears the refusal, reports it and ends without becoming a second copy.
  std::vector<std::string> large(3, std::string(100 * 1024, 'a'));
  large.push_back("tavro://auth?token=large-secret-token");
  Program large_launch(env, (root.path() / "large.err").string(), large);
  EXPECT_EQ(large_launch.wait_exit(kQuitLimit), 0) << read_file(root.path() / "large.err");
  EXPECT_TRUE(eventually([&] { return waiting_lines() == 4; }, kPatience)) << read_file(err);
  Program too_large(env, (root.path() / "too-large.err").string(), std::vector<std::string>(12, std::string(100 * 1024, 'b')));
  EXPECT_EQ(too_large.wait_exit(kQuitLimit), 1);
  EXPECT_NE(read_file(root.path() / "too-large.err").find("recusou os argumentos: argumentos maiores que 1 MiB"),
            std::string::npos)
      << read_file(root.path() / "too-large.err");
  EXPECT_EQ(read_file(root.path() / "too-large.err").find("[bridge]"), std::string::npos) << "no second copy ran";
  EXPECT_TRUE(eventually([&] { return read_file(err).find("[instance] entrega de outra execução recusada: argumentos maiores que 1 MiB") != std::string::npos; }, kPatience))
      << read_file(err);
  EXPECT_FALSE(first.wait_exit(200ms));

  // A link to another host changes nothing and says so, without its query.
  Program third(env, (root.path() / "third.err").string(), {"tavro://elsewhere?token=third-secret-token"});
  EXPECT_EQ(third.wait_exit(kQuitLimit), 0);
  EXPECT_TRUE(eventually([&] { return read_file(err).find("[deep-link] erro: host inesperado: elsewhere (url=tavro://elsewhere)") != std::string::npos; }, kPatience))
      << read_file(err);
  EXPECT_EQ(stored_session_token(), "") << "no link was agreed to";

  ASSERT_EQ(::kill(first.pid(), SIGUSR2), 0);
  EXPECT_EQ(first.wait_exit(kQuitLimit), 0);
  for (const char* f : {"first.err", "second.err", "third.err", "large.err", "flood.err"})
    EXPECT_EQ(read_file(root.path() / f).find("secret-token"), std::string::npos) << f;
}

// How many times a line starting with `prefix` was logged.
std::size_t logged_count(const std::string& log, const std::string& prefix) {
  std::size_t n = 0;
  for (std::size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1))
    n += at == 0 || log[at - 1] == '\n';
  return n;
}

// Each global shortcut held for 2 s, long past the desktop's repeat delay, acts once. A press of
// another shortcut after each tells when the program has handled all the held key's repeats,
// which reach it before that press.
TEST(TavroLaunch, EachShortcutHeldDownActsOnce) {
  ASSERT_NE(::getenv("DISPLAY"), nullptr) << "run through tests/tools/with-xvfb";
  TempDir root;
  ::mkdir((root.path() / "run").c_str(), 0700);
  const auto models = root.path() / "data" / "Tavro" / "models";
  std::filesystem::create_directories(models);
  std::ofstream(models / ".vision-locked-region") << "0,0,0,0,400,200";
  const std::string err = (root.path() / "held.err").string();
  Program program(program_env(root), err);
  ASSERT_GT(program.pid(), 0);
  std::string overlay;
  ASSERT_TRUE(eventually([&] { return !(overlay = run(std::string(kFindOverlay) + " | head -n1")).empty(); }, kPatience))
      << read_file(err);
  ASSERT_TRUE(eventually([&] { return read_file(err).find("[bridge] overlay ui_ready ok") != std::string::npos; }, kPatience))
      << read_file(err);

  // The overlay's maps and unmaps, as the X server reports them to this test.
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  const ::Window overlay_id = std::stoul(overlay);
  XSelectInput(dpy, overlay_id, StructureNotifyMask);
  XSync(dpy, False);
  int maps = 0, unmaps = 0;
  const auto count_maps = [&] {
    XSync(dpy, False);
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.xany.send_event) continue;
      maps += e.type == MapNotify;
      unmaps += e.type == UnmapNotify;
    }
  };
  const auto log = [&] { return read_file(err); };
  const auto pauses = [&] { return logged_count(log(), "[shortcut] captura "); };
  const auto hold = [](const char* keys) {
    run(std::string("xdotool keydown ") + keys + " sleep 2 keyup " + keys);
  };

  // Ctrl+Alt+L hides the overlay, once.
  hold("ctrl+alt+l");
  run("xdotool key ctrl+alt+p");
  ASSERT_TRUE(eventually([&] { return pauses() == 1; }, kPatience)) << log();
  count_maps();
  EXPECT_EQ(unmaps, 1);
  EXPECT_EQ(maps, 0);

  // Ctrl+Alt+P pauses, once; Ctrl+Alt+L then shows the overlay again.
  hold("ctrl+alt+p");
  run("xdotool key ctrl+alt+l");
  ASSERT_TRUE(eventually([&] {
    count_maps();
    return maps >= 1;
  }, kPatience));
  EXPECT_EQ(pauses(), 2u) << log();

  // Ctrl+Alt+T opens the selection, once; Esc ends it once its page listens.
  hold("ctrl+alt+t");
  ASSERT_TRUE(eventually([&] {
    run("xdotool key Escape");
    return log().find("vision_cancel_snip ok") != std::string::npos;
  }, kPatience)) << log();
  ASSERT_TRUE(eventually([] { return run("xdotool search --onlyvisible --name '^Tavro Snip$'").empty(); }, kPatience));
  run("xdotool key ctrl+alt+p");
  ASSERT_TRUE(eventually([&] { return pauses() == 3; }, kPatience)) << log();
  EXPECT_EQ(logged_count(log(), "[vision] abrindo snip em "), 1u) << log();

  // Ctrl+Alt+R reads the locked region, once, however quickly its reading ends.
  hold("ctrl+alt+r");
  run("xdotool key ctrl+alt+p");
  ASSERT_TRUE(eventually([&] { return pauses() == 4; }, kPatience)) << log();
  EXPECT_EQ(logged_count(log(), "[vision] repeat-last region "), 1u) << log();

  XCloseDisplay(dpy);
  ASSERT_EQ(::kill(program.pid(), SIGUSR2), 0);
  EXPECT_EQ(program.wait_exit(kQuitLimit), 0) << log();
}

}  // namespace
