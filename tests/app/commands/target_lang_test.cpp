// set_target_lang: the stored code, the rebuilt configuration, and the restart of a running
// pipeline on it.
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/testing/eventually.hpp"
#include "tavro/testing/model_files.hpp"

namespace tavro::commands {
namespace {

class TargetLang : public testing::CommandFixture {
 protected:
  tavro::testing::ScopedEnv lang_to_{"LANG_TO", std::nullopt};
};

TEST_F(TargetLang, ValidatesStoresAndRebuildsTheConfiguration) {
  // Only a language code is kept: the overlay shows it and the translator's prompt names it.
  const std::string bad_codes[] = {"portuguese", "   ", "", std::string("\0", 1), "en\xe2\x80\xae",
                                   "\xef\xbb\xbf" "en", "pt/br", "pt_br", "e n", "\xc3\xa9n", "en\x1b"};
  for (const auto& bad : bad_codes) EXPECT_EQ(error_of("set_target_lang", {{"code", bad}}), "código inválido") << bad;
  EXPECT_FALSE(std::filesystem::exists(data.data() / ".target-lang"));
  EXPECT_TRUE(sink.names().empty());
  EXPECT_TRUE(value_of("set_target_lang", {{"code", "  PT-BR "}}).is_null());
  EXPECT_EQ(tavro::testing::read_file(data.data() / ".target-lang"), "pt-br");
  EXPECT_EQ(state.config_copy().lang_to, "pt-br");
  EXPECT_EQ(state.config_copy().mt_provider, "tavro-cloud");  // whole record rebuilt
  EXPECT_EQ(sink.names(), std::vector<std::string>{"target:lang"});
  EXPECT_FALSE(pipeline.running());
}

// A file written by hand (or by an older program) is held to the same rule when read.
TEST_F(TargetLang, AStoredTextThatIsNoLanguageCodeReadsAsTheDefault) {
  const struct {
    std::string stored, read;
  } cases[] = {{"es", "es"}, {"zh-hant", "zh-hant"}, {std::string("\0", 1), "pt"}, {"\xe2\x80\xae" "en", "pt"},
               {"\xef\xbb\xbf" "en", "pt"}, {"en us", "pt"}, {"portuguese", "pt"}};
  for (const auto& c : cases) {
    data.put(".target-lang", c.stored);
    EXPECT_EQ(value_of("get_target_lang"), c.read) << c.stored;
  }
}

TEST_F(TargetLang, RestartsARunningPipelineOnTheNewLanguage) {
  data.put("ggml-tiny.bin", testing::whisper_model_bytes());
  ASSERT_TRUE(pipeline.start(false).ok());
  sink.clear();

  EXPECT_TRUE(value_of("set_target_lang", {{"code", "es"}}).is_null());
  EXPECT_TRUE(pipeline.running());
  EXPECT_EQ(state.config_copy().lang_to, "es");
  EXPECT_EQ(sink.names(),
            (std::vector<std::string>{"target:lang", "pipeline:status", "pipeline:restarting", "pipeline:status"}));
  EXPECT_EQ(sink.events()[2].payload, "es");
  EXPECT_EQ(sink.events()[3].payload, Json({{"running", true}, {"paused", false}}));

  // A restart that cannot start again keeps the new language and says so.
  std::filesystem::remove(data.data() / "ggml-tiny.bin");
  std::vector<std::string> lines;
  set_diag_sink([&](std::string_view l) { lines.emplace_back(l); });
  const std::string error = error_of("set_target_lang", {{"code", "fr"}});
  set_diag_sink({});
  const std::string why = "modelo `ggml-tiny.bin` não baixado — baixe em Settings";
  EXPECT_EQ(error, "Idioma salvo, mas a tradução não reiniciou: " + why);
  EXPECT_EQ(lines, std::vector<std::string>{"[pipeline] auto-restart falhou após troca de idioma: " + why});
  EXPECT_EQ(app::get_target_lang(), "fr");
  EXPECT_EQ(state.config_copy().lang_to, "fr");
  EXPECT_FALSE(pipeline.running());
}

// A worker that ended by itself has already told the pages it no longer runs: a new target
// language is stored and waits for the user's next start instead of starting one.
TEST_F(TargetLang, LeavesAWorkerThatEndedByItselfEnded) {
  data.put("ggml-tiny.bin", testing::whisper_model_bytes());
  tavro::testing::PipelineWithWorker ending(state, app::PipelineParts{},
                                            [](app::PipelineJob&) { return app::WorkerEnd::EndedEarly; });
  commands::CommandContext ending_ctx(state, ending);
  ctx.reset();  // the fixture's context stands aside
  ASSERT_TRUE(ending.start(false).ok());
  // Ended, and the pages told so.
  auto told = [&] {
    auto names = sink.names();
    return std::count(names.begin(), names.end(), "pipeline:status") == 2;
  };
  ASSERT_TRUE(testing::eventually(told));
  ASSERT_FALSE(ending.running());
  sink.clear();

  std::promise<Result<Json, std::string>> answer;
  ASSERT_TRUE(invoke_handler(ending_ctx, "set_target_lang", Json{{"code", "it"}}, "settings",
                             [&](Result<Json, std::string> r) { answer.set_value(std::move(r)); }));
  auto got = answer.get_future();
  ASSERT_EQ(got.wait_for(std::chrono::minutes(5)), std::future_status::ready);
  EXPECT_TRUE(got.get().ok());
  EXPECT_FALSE(ending.running());
  EXPECT_EQ(state.config_copy().lang_to, "it");
  EXPECT_EQ(sink.names(), std::vector<std::string>{"target:lang"});
}

}  // namespace
}  // namespace tavro::commands
