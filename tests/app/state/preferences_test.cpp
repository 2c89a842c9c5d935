/*
 * Checks the preference functions by what they leave behind: a file in the data folder, an event,
 * or a call on the window. A setter must write its file before it tells anyone, since a failed
 * write has to leave both the events and the window untouched. Getters read the file at each call
 * and put a default in place of content they cannot use, so a test can write a file by hand and
 * see the effect at once.
 */
#include "tavro/app/preferences.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tavro/app/app_state.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::app {
namespace {

// Keeps the values in order of arrival, so a test sees how many calls the window got as well as
// what they carried.
class RecordingShell : public WindowOps {
 public:
  void set_click_through(bool on) override { click_through.push_back(on); }
  void apply_content_protection(bool on) override { protection.push_back(on); }
  std::vector<bool> click_through, protection;
};

// Lets a setter that answers a value share a table with those that answer a plain Status. The
// value is dropped and the error text is passed on unchanged.
Status<> status_of(Result<std::string, std::string> r) {
  if (!r) return fail(std::move(r).error());
  return {};
}

class PrefsTest : public ::testing::Test {
 protected:
  testing::ScopedDataDir dir_;
  testing::ScopedEnv lang_to_{"LANG_TO", std::nullopt};
  RecordingSink events_;
  RecordingShell shell_;
  // Stays below events_ and shell_: members are built in order of declaration, and this one is
  // handed both.
  AppState state_{PipelineConfig{}, nullptr, events_, shell_};
};

// The background goes from 0 to 1, but text stops at 0.3 and so cannot fade away entirely. The
// event carries the clamped value, not the one asked for: 1.7 is written as "1" and sent as 1.0.
TEST_F(PrefsTest, AlphaClampOnWriteAndRead) {
  ASSERT_TRUE(set_bg_alpha(events_, 1.7).ok());
  EXPECT_EQ(testing::read_file(dir_.data() / ".bg-alpha"), "1");
  ASSERT_TRUE(set_bg_alpha(events_, -0.2).ok());
  EXPECT_EQ(testing::read_file(dir_.data() / ".bg-alpha"), "0");
  ASSERT_TRUE(set_text_alpha(events_, 0).ok());
  EXPECT_EQ(testing::read_file(dir_.data() / ".text-alpha"), "0.3");
  auto ev = events_.events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].name, "overlay:bg-alpha");
  EXPECT_EQ(ev[0].payload, 1.0);
  EXPECT_EQ(ev[1].payload, 0.0);
  EXPECT_EQ(ev[2].name, "overlay:text-alpha");
  EXPECT_EQ(ev[2].payload, 0.3);

  // A file changed by hand has not been through the clamp on writing, so reading clamps again: "2"
  // gives 1.0. Content that is no number gives the default instead, 0.55 for the background and
  // 1.0 for text.
  struct Case {
    const char* file;
    const char* content;
    double expected;
  } cases[] = {{".bg-alpha", " 0.4 ", 0.4}, {".bg-alpha", "abc", 0.55}, {".bg-alpha", "2", 1.0},
               {".text-alpha", "0.1", 0.3}, {".text-alpha", "x", 1.0}};
  for (const auto& c : cases) {
    dir_.put(c.file, c.content);
    EXPECT_EQ(std::string(c.file) == ".bg-alpha" ? get_bg_alpha() : get_text_alpha(), c.expected) << c.content;
  }
}

TEST_F(PrefsTest, CaptionSizeAndBooleans) {
  // Sizes are case-sensitive. "XL" in the file reads as the default "m", and the setter refuses it
  // without an event.
  dir_.put(".caption-size", "XL");
  EXPECT_EQ(get_caption_size(), "m");
  auto bad = set_caption_size(events_, "XL");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "tamanho inválido: XL");
  ASSERT_TRUE(set_caption_size(events_, "xl").ok());
  EXPECT_EQ(get_caption_size(), "xl");

  // Words do not work as stored booleans: click-through stays off despite "true", and the original
  // text stays shown despite "false".
  dir_.put(".click-through", "true");
  EXPECT_FALSE(get_click_through());
  dir_.put(".show-original", "false");
  EXPECT_TRUE(get_show_original());

  ASSERT_TRUE(set_show_original(events_, false).ok());
  EXPECT_FALSE(get_show_original());
  ASSERT_TRUE(set_click_through(shell_, true).ok());
  EXPECT_TRUE(get_click_through());
  ASSERT_TRUE(set_content_protected(shell_, events_, false).ok());
  EXPECT_FALSE(get_content_protected());
  EXPECT_EQ(shell_.click_through, std::vector<bool>{true});
  EXPECT_EQ(shell_.protection, std::vector<bool>{false});

  auto ev = events_.events();
  // Four setters succeeded but only three events came: click-through tells the window alone, while
  // content protection tells the window and sends an event.
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].name, "caption:size");
  EXPECT_EQ(ev[0].payload, "xl");
  EXPECT_EQ(ev[1].name, "ui:show-original");
  EXPECT_EQ(ev[1].payload.dump(), R"({"on":false})");
  EXPECT_EQ(ev[2].name, "overlay:content-protected");
  EXPECT_EQ(ev[2].payload, false);
}

TEST_F(PrefsTest, FailedWritesEmitNothingAndNameTheirPrefix) {
  // A file where the data folder should be makes every write fail.
  std::filesystem::create_directories(dir_.root() / "Tavro");
  { FILE* f = fopen((dir_.root() / "Tavro" / "models").c_str(), "w"); fclose(f); }
  // The initialisers call every setter, in order, before the loop looks at the first result.
  struct Case {
    Status<> result;
    std::string prefix;
  } cases[] = {
      {set_bg_alpha(events_, 0.5), "salvar bg-alpha: "},
      {set_text_alpha(events_, 0.5), "salvar text-alpha: "},
      {set_caption_size(events_, "s"), "salvar tamanho: "},
      {set_show_original(events_, true), "salvar pref: "},
      {set_click_through(shell_, true), "salvar pref: "},
      {set_content_protected(shell_, events_, true), "salvar pref: "},
      {history_set_enabled(false), "salvar histórico: "},
      {set_medicao_uso(false), "mkdir: "},
      {write_ui_lang("en"), "mkdir: "},
      {set_active_lang(state_, "en"), "salvar idioma: "},
      {status_of(write_target_lang(events_, "en")), "salvar lang: "},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.prefix;
    EXPECT_TRUE(c.result.error().starts_with(c.prefix)) << c.result.error();
    // Something must follow the prefix, so that the cause of the failure is not lost.
    EXPECT_GT(c.result.error().size(), c.prefix.size());
  }
  EXPECT_TRUE(events_.events().empty());
  EXPECT_TRUE(shell_.click_through.empty());
  EXPECT_TRUE(shell_.protection.empty());
}

// The folder exists here, so creating it passes and writing the file is what fails. That gives
// "salvar: " where the test above got "mkdir: ".
TEST_F(PrefsTest, ReadOnlyFolderMedicaoUso) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  std::filesystem::create_directories(dir_.data());
  // Without write permission no file can be created in the folder, though it can still be listed
  // and entered.
  std::filesystem::permissions(dir_.data(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto r = set_medicao_uso(false);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("salvar: ")) << r.error();
}

TEST_F(PrefsTest, UiLangAndLanguageTable) {
  EXPECT_EQ(ui_lang(), "pt-BR");
  // "fr" is not accepted as an interface language, so the default stays, although a target
  // language may be "fr".
  dir_.put("ui-lang", "fr");
  EXPECT_EQ(ui_lang(), "pt-BR");
  ASSERT_TRUE(write_ui_lang("es").ok());
  EXPECT_EQ(ui_lang(), "es");

  auto rows = list_languages();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(to_json(rows[0]).dump(), R"({"code":"auto","name":"Auto-detectar","native":"Auto","auto":true,"active":false})");
  EXPECT_TRUE(rows[1].active);  // "en" by default
  // An unknown code leaves every row inactive; the table does not fall back to "en" or "auto".
  dir_.put(".active-lang", "xx");
  for (const auto& r : list_languages()) EXPECT_FALSE(r.active) << r.code;
}

TEST_F(PrefsTest, SetActiveLangUpdatesConfigInPlace) {
  auto bad = set_active_lang(state_, "EN");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "idioma `EN` não está no catálogo");
  ASSERT_TRUE(set_active_lang(state_, "ja").ok());
  EXPECT_EQ(state_.config_copy().whisper_lang, "ja");
  // "auto" has two forms: the file keeps the word, which active_lang() answers, while the
  // configuration holds no language, just as when it is loaded from that file.
  ASSERT_TRUE(set_active_lang(state_, "auto").ok());
  EXPECT_EQ(state_.config_copy().whisper_lang, std::nullopt);
  EXPECT_EQ(active_lang(), "auto");
}

}  // namespace
}  // namespace tavro::app
