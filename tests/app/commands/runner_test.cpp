// The headless runner as another process: JSON lines in, replies and events out.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tavro/build_config.hpp"
#include "tavro/core/json.hpp"
#include "tavro/testing/command_runner.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro {
namespace {

using testing::run_commands;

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

TEST_F(Runner, StartWithoutAModelIsRefused) {
  auto run = run_commands(home.path(), {R"({"cmd":"start_pipeline","id":1})", R"({"cmd":"get_status","id":2})"});
  EXPECT_EQ(run.reply(1), Json::parse(R"({"ok":false,"error":"modelo `ggml-tiny.bin` não baixado — baixe em Settings","id":1})"));
  EXPECT_EQ(run.reply(2)["value"]["running"], false);
  // The overlay hears why nothing runs.
  ASSERT_EQ(run.events().size(), 1u);
  EXPECT_EQ(run.events()[0], Json::parse(R"({"event":"overlay:status","payload":{"status":"modelo `ggml-tiny.bin` não baixado — baixe em Settings"}})"));
}

// Regions sent one right after another, each while the earlier ones are still being read:
// none is refused; each runs until a later one replaces it, and what the newest met (here a
// display that cannot be opened) reaches the overlay, from it alone.
TEST_F(Runner, RegionsSentBackToBackReplaceOneAnotherAndNoneIsRefused) {
  testing::ScopedEnv display("DISPLAY", ":987");
  std::vector<std::string> input;
  for (int id = 1; id <= 6; ++id)
    input.push_back(R"({"cmd":"vision_capture","window":"snip-0","id":)" + std::to_string(id) +
                    R"(,"args":{"region":{"x":)" + std::to_string(10 * id) +
                    R"(,"y":10,"w":100,"h":30},"monitor":{"x":0,"y":0,"w":0,"h":0}}})");
  auto run = run_commands(home.path(), input);
  EXPECT_EQ(run.exit_code, 0);
  const std::string failure = "listar monitores: não foi possível abrir o display X :987";
  std::size_t ran = 0;
  for (int id = 1; id <= 6; ++id) {
    const Json reply = run.reply(id);
    EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
    const std::string error = reply.value("error", "");
    EXPECT_TRUE(error == "substituída por uma região mais nova" || error == failure) << id << ": " << error;
    if (error == failure) ++ran;
  }
  EXPECT_GE(ran, 1u) << "the newest region is never replaced";
  const auto events = run.events();
  EXPECT_EQ(events.size(), ran);
  for (const auto& e : events) EXPECT_EQ(e["event"], "vision:error");
}

}  // namespace
}  // namespace tavro
