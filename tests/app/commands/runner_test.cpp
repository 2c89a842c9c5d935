// The headless runner as another process: JSON lines in, replies and events out.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "held_display.hpp"
#include "tavro/build_config.hpp"
#include "tavro/core/json.hpp"
#include "tavro/testing/command_runner.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/model_files.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro {
namespace {

using testing::run_commands;

void exec_sql(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(conn);
}

class Runner : public ::testing::Test {
 protected:
  Runner() {
    // No usage events leave the test.
    std::filesystem::create_directories(data());
    std::ofstream(data() / "medicao-uso") << "0";
  }
  std::filesystem::path data() const { return home.path() / "Tavro" / "models"; }
  testing::TempDir home;
};

TEST_F(Runner, AnswersEveryLineAndPrintsEvents) {
  auto run = run_commands(home.path(), {
                                           R"({"cmd":"set_bg_alpha","args":{"value":1.7},"id":1})",
                                           R"({"cmd":"get_bg_alpha","id":2})",
                                           R"({"cmd":"get_setup_status","id":3})",
                                           R"({"cmd":"Get_bg_alpha","id":4})",
                                           R"({"cmd":"set_bg_alpha","args":{"value":null},"id":5})",
                                           R"(not json)",
                                           R"({"cmd":"get_app_version"})",
                                       });
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 8u);
  // A synchronous command's event comes before its reply.
  EXPECT_EQ(run.lines[0], Json::parse(R"({"event":"overlay:bg-alpha","payload":1.0})"));
  EXPECT_EQ(run.lines[1], Json::parse(R"({"ok":true,"value":null,"id":1})"));
  EXPECT_EQ(run.reply(2), Json::parse(R"({"ok":true,"value":1.0,"id":2})"));
  EXPECT_EQ(run.reply(3)["value"].size(), 3u);
  EXPECT_EQ(run.reply(4), Json::parse(R"({"ok":false,"error":"Command Get_bg_alpha not found","id":4})"));
  EXPECT_EQ(run.reply(5)["error"],
            "invalid args `value` for command `set_bg_alpha`: invalid type: unit value, expected f64");
  // A line without an id is answered all the same (the asynchronous checklist may answer
  // after it).
  EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), Json({{"ok", true}, {"value", build::kVersion}})), 1);
  EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                          [](const Json& l) { return l.value("error", "").starts_with("linha inválida: not json"); }),
            1);
}

// Arguments nested far past any page's message are refused as a line, and the runner goes
// on with the next one.
// The input ends while a model download runs: the runner waits for it, and nothing of it runs on
// while the process ends.
TEST_F(Runner, TheEndOfTheInputDuringADownloadWaitsForIt) {
  const std::string model = testing::whisper_model_bytes();
  testing::LoopbackServer hub;
  hub.server().Get("/ggml-tiny.bin", [&](const httplib::Request&, httplib::Response& res) {
    // In pieces, so the download is still running when the input has ended.
    res.set_content_provider(model.size(), "application/octet-stream", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return sink.write(model.data() + offset, std::min<std::size_t>(model.size() - offset, model.size() / 20 + 1));
    });
  });
  hub.start();
  auto run = run_commands(home.path(), {R"({"cmd":"download_whisper_model","args":{"id":"ggml-tiny.bin"},"id":1})"},
                          {"--outside-base", hub.base()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.reply(1), Json::parse(R"({"ok":true,"value":null,"id":1})"));
  const auto events = run.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["payload"], (Json{{"id", "ggml-tiny.bin"}, {"phase", "done"}, {"message", "baixado"}}));
  EXPECT_EQ(testing::read_file(data() / "ggml-tiny.bin"), model);
}

TEST_F(Runner, DeeplyNestedArgumentsAreRefusedWithoutEndingTheRunner) {
  const std::size_t levels = 100'000;
  const std::string deep = R"({"cmd":"get_app_version","args":{"x":)" + std::string(levels, '[') +
                           std::string(levels, ']') + R"(},"id":1})";
  auto run = run_commands(home.path(), {deep, R"({"cmd":"get_app_version","id":2})"});
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0], Json::parse(R"({"ok":false,"error":"linha inválida: JSON aninhado além de 256 níveis"})"));
  EXPECT_EQ(run.reply(2), Json::parse(R"({"ok":true,"value":"0.5.1","id":2})"));
}

TEST_F(Runner, StateLivesInTheDataFolder) {
  auto first = run_commands(home.path(), {
                                             R"({"cmd":"set_target_lang","args":{"code":" DE "},"id":1})",
                                             R"({"cmd":"set_active_lang","args":{"code":"auto"},"id":2})",
                                             R"({"cmd":"history_list_sessions","id":3})",
                                         });
  EXPECT_EQ(first.reply(1)["ok"], true);
  EXPECT_EQ(first.reply(2)["ok"], true);
  // The history database opened in the data folder, empty.
  EXPECT_EQ(first.reply(3), Json::parse(R"({"ok":true,"value":[],"id":3})"));
  EXPECT_TRUE(std::filesystem::exists(data() / "tavro.db"));
  ASSERT_EQ(first.events().size(), 1u);
  EXPECT_EQ(first.events()[0], Json::parse(R"({"event":"target:lang","payload":"de"})"));

  auto second = run_commands(home.path(), {R"({"cmd":"get_status","id":1})", R"({"cmd":"get_target_lang","id":2})"});
  EXPECT_EQ(second.reply(1)["value"]["config_summary"], "AUTO → DE · Whisper Tiny · Tavro Cloud");
  EXPECT_EQ(second.reply(2)["value"], "de");
}

// A history file that does not open (a damaged header, or a newer program's version) is kept
// as it is, and nothing passes for an empty first run: every history command answers why,
// naming the file, and a page that loads hears that this run keeps no history.
TEST_F(Runner, AHistoryThatDoesNotOpenIsKeptAndEveryHistoryCommandSaysWhy) {
  const auto db = data() / "tavro.db";
  const struct {
    const char* what;
    std::function<void()> damage;
    std::string reason;
  } cases[] = {
      {"damaged header",
       [&] {
         std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
         f.write("not a database!", 15);
       },
       "ler user_version: file is not a database"},
      {"newer version", [&] { exec_sql(db, "PRAGMA user_version = 4"); },
       "arquivo da versão 4, mais nova que a 3 que este programa lê; o arquivo fica como está"},
  };
  const std::vector<std::string> commands = {
      R"({"cmd":"history_list_sessions","args":{"limit":-1}})",
      R"({"cmd":"history_list_captures","args":{"sessionId":1}})",
      R"({"cmd":"history_list_kind","args":{"kind":"audio"}})",
      R"({"cmd":"history_list_starred","args":{}})",
      R"({"cmd":"history_search","args":{"query":"olá"}})",
      R"({"cmd":"history_set_starred","args":{"id":1,"starred":true}})",
      R"({"cmd":"history_clear_session","args":{"sessionId":1}})",
      R"({"cmd":"history_clear","args":{}})",
      R"({"cmd":"history_export","args":{"sessionId":1,"fmt":"txt"}})",
      R"({"cmd":"history_summarize","args":{"sessionId":1}})",
      R"({"cmd":"history_ask","args":{"sessionId":1,"question":"q"}})",
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(db);
    // A real history: one session with a caption, left open as by a killed run.
    exec_sql(db, "CREATE TABLE sessions (id INTEGER PRIMARY KEY, started_at INTEGER NOT NULL, ended_at INTEGER);"
                 "INSERT INTO sessions VALUES (1, 1000, NULL); PRAGMA user_version = 3;");
    c.damage();
    const std::string before = testing::read_file(db);

    std::vector<std::string> input;
    for (std::size_t i = 0; i < commands.size(); ++i)
      input.push_back(commands[i].substr(0, commands[i].size() - 1) + ",\"id\":" + std::to_string(i) + "}");
    input.push_back(R"({"cmd":"ui_ready","window":"overlay","id":100})");
    auto run = run_commands(home.path(), input);

    EXPECT_EQ(run.exit_code, 0);
    const std::string why = "histórico desativado nesta sessão: " + db.string() + " não abriu (" + c.reason + ")";
    for (std::size_t i = 0; i < commands.size(); ++i)
      EXPECT_EQ(run.reply(static_cast<int>(i)), Json({{"ok", false}, {"error", why}, {"id", i}})) << commands[i];
    EXPECT_EQ(run.reply(100)["ok"], true);
    const auto events = run.events();
    EXPECT_NE(std::find(events.begin(), events.end(),
                        Json{{"event", "overlay:status"}, {"payload", {{"status", "histórico desativado nesta sessão"}}}}),
              events.end());
    EXPECT_EQ(testing::read_file(db), before);
  }
}

TEST_F(Runner, StartWithoutAModelIsRefused) {
  auto run = run_commands(home.path(), {R"({"cmd":"start_pipeline","id":1})", R"({"cmd":"get_status","id":2})"});
  EXPECT_EQ(run.reply(1), Json::parse(R"({"ok":false,"error":"modelo `ggml-tiny.bin` não baixado — baixe em Settings","id":1})"));
  EXPECT_EQ(run.reply(2)["value"]["running"], false);
  // The overlay hears why nothing runs.
  ASSERT_EQ(run.events().size(), 1u);
  EXPECT_EQ(run.events()[0], Json::parse(R"({"event":"overlay:status","payload":{"status":"modelo `ggml-tiny.bin` não baixado — baixe em Settings"}})"));
}

// Regions sent one right after another while the screen is held in the first capture (the
// display answers nothing until the test lets it go): none is refused; each runs until a later
// one replaces it, and what the newest met (here a display that cannot be opened) reaches the
// overlay, from it alone.
TEST_F(Runner, RegionsSentBackToBackReplaceOneAnotherAndNoneIsRefused) {
  testing::HeldDisplay x;
  testing::ScopedEnv display("DISPLAY", x.name());
  const std::string replaced = "substituída por uma região mais nova";
  std::vector<std::string> input;
  for (int id = 1; id <= 6; ++id)
    input.push_back(R"({"cmd":"vision_capture","window":"snip-0","id":)" + std::to_string(id) +
                    R"(,"args":{"region":{"x":)" + std::to_string(10 * id) +
                    R"(,"y":10,"w":100,"h":30},"monitor":{"x":0,"y":0,"w":0,"h":0}}})");
  // Every flow but the one holding the screen and the newest answers while the screen is held;
  // then the display lets go. The guard only ends a run that replaces nothing.
  std::atomic<int> replaced_early{0};
  std::atomic<bool> done{false};
  std::thread guard([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done && replaced_early < 4 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    x.release();
  });
  auto run = run_commands(home.path(), input, {}, [&](const Json& line) {
    if (line.value("error", "") == replaced) ++replaced_early;
  });
  done = true;
  guard.join();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_GE(x.connections(), 1) << "no capture reached the display";
  const std::string failure = "listar monitores: não foi possível abrir o display X " + x.name();
  std::size_t ran = 0, replaced_count = 0;
  for (int id = 1; id <= 6; ++id) {
    const Json reply = run.reply(id);
    EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
    const std::string error = reply.value("error", "");
    EXPECT_TRUE(error == replaced || error == failure) << id << ": " << error;
    if (error == failure) ++ran;
    if (error == replaced) ++replaced_count;
  }
  // At least the four between the held one and the newest, and the held one too unless the
  // newest only began after it let go.
  EXPECT_GE(replaced_count, 4u);
  EXPECT_GE(ran, 1u) << "the newest region is never replaced";
  const auto events = run.events();
  EXPECT_EQ(events.size(), ran);
  for (const auto& e : events) EXPECT_EQ(e["event"], "vision:error");
}

}  // namespace
}  // namespace tavro
