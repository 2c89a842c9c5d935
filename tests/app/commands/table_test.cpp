// The table itself: its names, modes and argument lists, and which commands still answer
// that their subsystem is not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "command_fixture.hpp"
#include "tavro/commands/command_table.hpp"

namespace tavro::commands {
namespace {

TEST(CommandTable, HoldsTheNinetyNineNamesAndTheFourteenAsyncOnes) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 99u);
  std::set<std::string_view> names;
  std::set<std::string_view> async;
  for (const auto& c : table) {
    names.insert(c.name);
    EXPECT_GE(c.name.size(), 8u) << c.name;
    EXPECT_LE(c.name.size(), 25u) << c.name;
    EXPECT_NE(c.body, nullptr) << c.name;
    if (c.runs == Runs::Task) async.insert(c.name);
    std::set<std::string_view> keys;
    for (const auto& a : c.args) {
      if (is_injected(a.kind)) continue;
      EXPECT_FALSE(a.key.empty()) << c.name;
      EXPECT_TRUE(keys.insert(a.key).second) << c.name << " repeats " << a.key;
    }
  }
  EXPECT_EQ(names.size(), 99u);
  const std::set<std::string_view> expected_async = {
      "get_setup_status", "vision_capture", "vision_repeat_last", "set_gemini_key",
      "history_summarize", "history_ask",   "request_login_link", "update_check",
      "update_install",   "list_mt_models", "download_gguf_model", "history_export", "history_export_save",
      // The user's yes to a waiting sign-in link writes the keyring, which may wait.
      "answer_sign_in_link"};
  EXPECT_EQ(async, expected_async);
}

TEST(CommandTable, LookupIsExactAndCaseSensitive) {
  EXPECT_NE(find_command("get_app_version"), nullptr);
  EXPECT_EQ(find_command("Get_app_version"), nullptr);
  EXPECT_EQ(find_command("get_app_version "), nullptr);
  EXPECT_EQ(find_command("get_app"), nullptr);
  EXPECT_EQ(find_command(""), nullptr);
}

TEST(CommandTable, KeysInDecodingOrder) {
  auto keys = [](std::string_view name) {
    std::vector<std::string_view> out;
    for (const auto& a : find_command(name)->args)
      if (!is_injected(a.kind)) out.push_back(a.key);
    return out;
  };
  EXPECT_EQ(keys("tutor_start_lesson"),
            (std::vector<std::string_view>{"moodId", "themeId", "mode", "level", "l1", "targetLang", "name",
                                           "interests", "provider", "scenario"}));
  EXPECT_EQ(keys("vision_capture"), (std::vector<std::string_view>{"region", "monitor"}));
  EXPECT_EQ(keys("history_ask"), (std::vector<std::string_view>{"sessionId", "question"}));
  EXPECT_EQ(keys("tutor_save_reflection"), (std::vector<std::string_view>{"lessonId", "text"}));
}

// Arguments every command decodes; texts are blank so that no body reaches the network.
Json plausible_args(const CommandSpec& spec) {
  Json args = Json::object();
  for (const auto& a : spec.args) {
    const std::string key(a.key);
    switch (a.kind) {
      case ArgKind::Text:
      case ArgKind::OptText: args[key] = " "; break;
      case ArgKind::Bool: args[key] = true; break;
      case ArgKind::F64: args[key] = 0.5; break;
      case ArgKind::I32:
      case ArgKind::U32:
      case ArgKind::I64:
      case ArgKind::OptI64: args[key] = 1; break;
      case ArgKind::Region: args[key] = Json::array({0, 0, 10, 10}); break;
      default: break;
    }
  }
  return args;
}

class NotBuilt : public testing::CommandFixture {};

TEST_F(NotBuilt, ListsTheCommandsStillWaitingForTheirSubsystem) {
  // No program can be found, so nothing outside the test starts.
  testing::TempDir empty_path;
  testing::ScopedEnv path("PATH", empty_path.path().string());
  testing::ScopedEnv tutor("TAVRO_TUTOR", std::nullopt);
  // Downloads reach outside services: the teacher model counts as present, and the voice
  // download, which has its own tests against a loopback hub, is left out.
  testing::ScopedEnv model("TAVRO_TUTOR_GGUF", data.root().string());
  // Nor is any screen captured.
  testing::ScopedEnv display("DISPLAY", std::nullopt);

  std::vector<std::string> waiting;
  for (const auto& spec : command_table()) {
    const std::string name(spec.name);
    if (name == "tutor_download_voice") continue;
    auto a = call(name, plausible_args(spec));
    ASSERT_TRUE(a.handled) << name;
    EXPECT_EQ(a.replies, 1) << name;
    if (!a.result.ok() && a.result.error() == not_built_text(name)) waiting.push_back(name);
  }
  EXPECT_EQ(waiting, std::vector<std::string>{}) << "every subsystem is in this build";
  EXPECT_EQ(not_built_text("update_check"), "ainda não disponível nesta versão: update_check");
}

}  // namespace
}  // namespace tavro::commands
