/*
 * Checks how the configuration is put together from environment variables, preference files and
 * built-in defaults, with a variable winning over a file and a file over a default. Each test sets
 * its variables and files and then loads afresh, so what it sets must be in place before the call.
 * Bad numbers are not errors: they give the default. What an empty variable means depends on its
 * name.
 */
#include "tavro/app/pipeline_config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tavro/app/preferences.hpp"
#include "tavro/testing/comma_locale.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::app {
namespace {

using testing::ScopedEnv;

// A variable that the loader starts to read belongs here too, or the host's value for it would
// reach the tests.
constexpr const char* kVars[] = {"SOURCE", "WHISPER_MODEL_ID", "WHISPER_LANG", "MT_PROVIDER", "MT_MODEL",
                                 "LANG_TO", "RMS", "END_SIL_MS", "MAX_SEG_MS", "NO_TRANSLATE"};

// Clears every configuration variable for the test, so the host's environment never leaks in.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The guards are kept in the fixture because each acts only while it lives. Holding them by
    // pointer lets the vector grow without moving them.
    for (const char* v : kVars) cleared_.push_back(std::make_unique<ScopedEnv>(v, std::nullopt));
  }
  testing::ScopedDataDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

TEST_F(ConfigTest, DefaultsWithNothingSet) {
  auto c = load_pipeline_config();
  EXPECT_EQ(c.source, "system");
  EXPECT_EQ(c.whisper_model_id, "ggml-tiny.bin");
  EXPECT_EQ(c.mt_provider, "tavro-cloud");
  // With no model chosen, the cloud provider's own name serves as the model. Other providers have
  // their own default, such as translategemma:4b for ollama.
  EXPECT_EQ(c.mt_model, "tavro-cloud");
  EXPECT_EQ(c.lang_to, "pt");
  EXPECT_EQ(c.whisper_lang, "en");
  EXPECT_EQ(c.rms, 300.0f);
  EXPECT_EQ(c.end_sil_ms, 700u);
  EXPECT_EQ(c.max_seg_ms, 6000u);
  EXPECT_FALSE(c.no_translate);
}

TEST_F(ConfigTest, PreferenceFallbacks) {
  // The space and the newline are dropped on reading, whereas LANG_TO from the environment keeps
  // its spaces.
  dir_.put(".active", " ggml-base.bin\n");
  dir_.put(".active-lang", "es");
  dir_.put(".target-lang", "fr");
  dir_.put(".active-mt-provider", "custom");
  // The file name ends in the provider, so this choice counts only while the provider is "custom".
  dir_.put(".active-mt-model-custom", "m1");
  auto c = load_pipeline_config();
  EXPECT_EQ(c.whisper_model_id, "ggml-base.bin");
  EXPECT_EQ(c.whisper_lang, "es");
  EXPECT_EQ(c.lang_to, "fr");
  EXPECT_EQ(c.mt_provider, "custom");
  EXPECT_EQ(c.mt_model, "m1");
}

TEST_F(ConfigTest, EnvironmentOverridesAndEmptyValues) {
  dir_.put(".active-mt-provider", "stored");
  {
    ScopedEnv a("MT_PROVIDER", "");
    ScopedEnv b("MT_MODEL", "big");
    ScopedEnv c("SOURCE", "");
    ScopedEnv d("WHISPER_MODEL_ID", "");
    ScopedEnv e("LANG_TO", "");
    auto cfg = load_pipeline_config();
    EXPECT_EQ(cfg.mt_provider, "stored");  // empty falls back
    EXPECT_EQ(cfg.mt_model, "big");        // applied to the stored provider
    EXPECT_EQ(cfg.source, "");              // taken even when empty
    EXPECT_EQ(cfg.whisper_model_id, "");
    // Unlike SOURCE, an empty LANG_TO falls back, here to the default since there is no
    // .target-lang file.
    EXPECT_EQ(cfg.lang_to, "pt");
  }
  // MT_MODEL="big" ended with the block above, so ollama gets its default model below.
  ScopedEnv p("MT_PROVIDER", "ollama");
  ScopedEnv l("LANG_TO", " EN ");
  auto cfg = load_pipeline_config();
  EXPECT_EQ(cfg.mt_provider, "ollama");
  EXPECT_EQ(cfg.mt_model, "translategemma:4b");
  EXPECT_EQ(cfg.lang_to, " EN ");  // environment values are taken as they are
}

// An expected nullopt means the language is detected. Only lower-case "auto" gives that: "AUTO"
// passes through as if it were a code. An empty variable gives way to the file, so the last row
// reads "ja".
TEST_F(ConfigTest, WhisperLanguageAuto) {
  struct Case {
    std::optional<std::string> env, file;
    std::optional<std::string> expected;
  } cases[] = {
      {"auto", std::nullopt, std::nullopt},
      {std::nullopt, "auto", std::nullopt},
      {"AUTO", std::nullopt, "AUTO"},
      {"", "ja", "ja"},
  };
  for (const auto& c : cases) {
    // A file stays from one round to the next, so it is removed first and no row depends on the
    // one before.
    std::filesystem::remove(dir_.data() / ".active-lang");
    if (c.file) dir_.put(".active-lang", *c.file);
    ScopedEnv e("WHISPER_LANG", c.env);
    EXPECT_EQ(load_pipeline_config().whisper_lang, c.expected) << c.env.value_or("-") << "/" << c.file.value_or("-");
  }
}

TEST_F(ConfigTest, NumbersAndFlags) {
  // A leading plus is accepted, but a minus, a space or an exponent gives the default 700.
  // 4294967295 is the largest value 32 bits hold; one more also gives 700 instead of wrapping
  // round to 0.
  struct U32Case {
    const char* text;
    std::uint32_t expected;
  } u32s[] = {{"+900", 900}, {"900", 900}, {"-5", 700}, {"9e2", 700}, {" 900", 700},
              {"4294967296", 700}, {"4294967295", 4294967295u}, {"", 700}, {"+", 700}};
  for (const auto& c : u32s) {
    ScopedEnv e("END_SIL_MS", c.text);
    EXPECT_EQ(load_pipeline_config().end_sil_ms, c.expected) << "'" << c.text << "'";
  }
  // The whole text must be a number, so "5 " and "1e" give 300, as does hexadecimal. There is no
  // range check: -1 is taken as it is, and -1e999 becomes minus infinity.
  struct RmsCase {
    const char* text;
    float expected;
  } rmss[] = {{"abc", 300.f}, {"", 300.f}, {"-1", -1.f}, {"2.5e2", 250.f}, {" 5", 300.f}, {"inf", INFINITY},
               {"+7.5", 7.5f}, {"0x10", 300.f}, {"+-1", 300.f}, {"5 ", 300.f}, {"1e", 300.f}, {"-1e999", -INFINITY}};
  for (const auto& c : rmss) {
    ScopedEnv e("RMS", c.text);
    EXPECT_EQ(load_pipeline_config().rms, c.expected) << "'" << c.text << "'";
  }
  {
    // NaN is not equal to itself, so it cannot be a row in the table above.
    ScopedEnv e("RMS", "NaN");
    EXPECT_TRUE(std::isnan(load_pipeline_config().rms));
  }
  // Unset, empty and exactly "0" leave translation on. "00" and even "false" count as set and turn
  // it off.
  struct FlagCase {
    std::optional<std::string> text;
    bool expected;
  } flags[] = {{std::nullopt, false}, {"", false}, {"0", false}, {"1", true}, {"00", true}, {"false", true}};
  for (const auto& c : flags) {
    ScopedEnv e("NO_TRANSLATE", c.text);
    EXPECT_EQ(load_pipeline_config().no_translate, c.expected) << c.text.value_or("<unset>");
  }
}

// GTK sets the desktop's locale at start-up, and every later rebuild of the configuration runs
// under it; a pt_BR desktop writes decimals with a comma, but the variables and files do not.
TEST_F(ConfigTest, NumbersReadTheSameUnderACommaLocale) {
  testing::ScopedCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no pt_BR locale and localedef could not make one";
  // Parsing that followed this locale would stop at the dot and read "150.5" as 150, and would
  // accept "150,5". The rows catch both.
  struct Case {
    const char* text;
    float expected;
  } cases[] = {{"150.5", 150.5f}, {"2.5e2", 250.f}, {"-0.75", -0.75f}, {"150,5", 300.f}, {"1e999", INFINITY}};
  for (const auto& c : cases) {
    ScopedEnv e("RMS", c.text);
    EXPECT_EQ(load_pipeline_config().rms, c.expected) << "'" << c.text << "'";
  }
  ScopedEnv e("END_SIL_MS", "900");
  EXPECT_EQ(load_pipeline_config().end_sil_ms, 900u);
  dir_.put(".bg-alpha", "0.4");
  dir_.put(".text-alpha", " 0.65 ");
  EXPECT_DOUBLE_EQ(get_bg_alpha(), 0.4);
  EXPECT_DOUBLE_EQ(get_text_alpha(), 0.65);
}

// The bytes 0xff and 0xfe never occur in UTF-8. SOURCE gets its default here, although an empty
// SOURCE would have been kept.
TEST_F(ConfigTest, NonUtf8VariableCountsAsUnset) {
  ScopedEnv s("SOURCE", "\xff\xfe");
  ScopedEnv m("MAX_SEG_MS", "\xff");
  auto c = load_pipeline_config();
  EXPECT_EQ(c.source, "system");
  EXPECT_EQ(c.max_seg_ms, 6000u);
}

}  // namespace
}  // namespace tavro::app
