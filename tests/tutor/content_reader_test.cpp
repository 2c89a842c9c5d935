// The reading rules of lesson content TOML, on small texts that show each rule.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tavro/tutor/content_reader.hpp"

namespace tavro::tutor {
namespace {

// Has every required key and no table header, so tests can append further top-level keys. Once a
// [table] header appears, TOML assigns the keys that follow to that table.
const std::string kThemeBase = R"(id = "t"
title = "T"
category = "everyday"
cefr_level = "A2"
objective = "O"
target_vocab = ["a", "b"]
key_phrases = ["p"]
ai_role = "r"
learner_role = "l"
setting = "s"
goal = "g"
success_criteria = ["c"]
)";

// The [[mood]] header is left to the tests, which lets them repeat this body for several records.
// The optional lang is absent.
const std::string kMoodBody = R"(id = "m"
name = "N"
photo = "p.png"
voice = "v"
traits = ["x"]
style = "S"
under_stress = "U"
few_shot = "F"
)";

// Erases from the first match through the end of that line, or returns the text unchanged if there
// is no match. The search is not tied to line starts, so the argument must first occur on the line
// meant to go: "title" removes title = "T" here.
std::string without(std::string text, const std::string& line_start) {
  auto at = text.find(line_start);
  if (at == std::string::npos) return text;
  return text.erase(at, text.find('\n', at) - at + 1);
}

TEST(ThemeReader, MinimalThemeReadsWithDefaults) {
  auto t = read_theme_toml(kThemeBase);
  ASSERT_TRUE(t) << t.error();
  // These four fields are the optional ones; leaving them out gives empty values, not errors.
  EXPECT_TRUE(t->grammar_focus.empty());
  EXPECT_TRUE(t->ramp_hard.empty());
  EXPECT_TRUE(t->setup.empty());
  EXPECT_TRUE(t->lang.empty());
}

TEST(ThemeReader, MissingAndMistypedFieldsNameTheKey) {
  // Each text is the base with one thing wrong, except the second, which lacks both title and goal
  // and must report title. Key names are case-sensitive, so "Key" does not supply `key`. A
  // one-element setup array is told of 4 elements although two are enough to be accepted.
  const std::pair<std::string, std::string> cases[] = {
      {without(kThemeBase, "success_criteria"), "missing field `success_criteria`"},
      {without(without(kThemeBase, "title"), "goal"), "missing field `title`"},
      {without(kThemeBase, "id =") , "missing field `id`"},
      {"title = 5\n" + without(kThemeBase, "title"), "invalid type: integer `5`, expected a string for key `title`"},
      {without(kThemeBase, "key_phrases") + "key_phrases = \"p\"\n",
       "invalid type: string \"p\", expected a sequence for key `key_phrases`"},
      {kThemeBase + "[setup]\nkey = \"k\"\nlabel = \"l\"\n", "invalid type: map, expected a sequence for key `setup`"},
      {kThemeBase + "lang = { es = 5 }\n", "invalid type: integer `5`, expected struct ThemeLang for key `lang.es`"},
      {kThemeBase + "setup = [\"k\"]\n", "invalid type: string \"k\", expected struct SetupField for key `setup[0]`"},
      {kThemeBase + "setup = [[\"k\"]]\n", "invalid length 1, expected struct SetupField with 4 elements"},
      {kThemeBase + "[[setup]]\nKey = \"k\"\nlabel = \"l\"\n", "missing field `key` for key `setup[0]`"},
      {kThemeBase + "[[setup]]\nplaceholder = \"p\"\n", "missing field `key`"},
      {kThemeBase + "[[setup]]\nkey = \"k\"\nlabel = \"l\"\noptions = \"a\"\n", "expected a sequence"},
      {kThemeBase + "[[setup]]\nkey = \"k\"\nlabel = \"l\"\nplaceholder = [\"a\"]\n", "expected a string"},
      {kThemeBase + "goal = \"again\"\n", "(syntax)"},
  };
  for (const auto& [text, want] : cases) {
    auto r = read_theme_toml(text);
    ASSERT_FALSE(r) << want;
    // The repeated goal key is refused by the TOML parser itself, so only the failure is required
    // and not its wording.
    if (want != "(syntax)") {
      EXPECT_NE(r.error().find(want), std::string::npos) << r.error();
    }
  }
}

TEST(ThemeReader, UnknownKeysAreSkippedAnywhere) {
  // The order matters: extra must come before [nested], or it would belong to that table. Unknown
  // keys are tried at the top level, in a table of their own, in a language entry and in a setup
  // entry.
  auto t = read_theme_toml(kThemeBase + "extra = 5\n[nested]\nx = [1, 2]\n[lang.es]\ngrammar_focus = \"G\"\nodd = 1.5\n"
                                        "[[setup]]\nkey = \"k\"\nlabel = \"l\"\nhint = { a = 1 }\n");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->lang.at("es").grammar_focus, "G");
  EXPECT_EQ(t->setup, (std::vector<SetupField>{{"k", "l", "", {}}}));
}

TEST(ThemeReader, SetupAndLangForms) {
  // Tables and arrays may be mixed in one list. Array elements are taken as key, label,
  // placeholder and options; the last two may be missing, and a fifth is ignored.
  auto t = read_theme_toml(kThemeBase +
                           "setup = [{ key = \"a\", label = \"A\", placeholder = \"p\", options = [\"x\"] }, "
                           "[\"b\", \"B\"], [\"c\", \"C\", \"q\", [\"y\"], \"ignored\"]]\n"
                           "[lang]\nes = []\nfr = [[\"v\"], [], \"gf\"]\n");
  ASSERT_TRUE(t) << t.error();
  ASSERT_EQ(t->setup.size(), 3u);
  EXPECT_EQ(t->setup[0], (SetupField{"a", "A", "p", {"x"}}));
  EXPECT_EQ(t->setup[1], (SetupField{"b", "B", "", {}}));
  EXPECT_EQ(t->setup[2], (SetupField{"c", "C", "q", {"y"}}));
  // An empty array is a valid language entry with every field empty.
  EXPECT_EQ(t->lang.at("es"), ThemeLang{});
  EXPECT_EQ(t->lang.at("fr"), (ThemeLang{{"v"}, {}, "gf"}));
}

TEST(MoodReader, RecordsAndPositionalForm) {
  // In TOML, [mood.lang.es] attaches to the latest [[mood]], so only the first record gets the
  // override. All three records share the id "m", which shows that the reader accepts duplicate
  // ids, and the last shows that it accepts empty values.
  auto f = read_moods_toml("[[mood]]\n" + kMoodBody +
                           "[mood.lang.es]\nstyle = \"E\"\n"
                           "[[mood]]\n" + kMoodBody +
                           "[[mood]]\nid = \"m\"\nname = \"second\"\nphoto = \"\"\nvoice = \"\"\ntraits = []\n"
                           "style = \"\"\nunder_stress = \"\"\nfew_shot = \"\"\n");
  ASSERT_TRUE(f) << f.error();
  ASSERT_EQ(f->mood.size(), 3u);
  EXPECT_EQ(f->mood[0].lang.at("es"), (MoodLang{"E", "", ""}));
  EXPECT_TRUE(f->mood[1].lang.empty());
  EXPECT_TRUE(f->mood[2].traits.empty());

  // Eight values leave out only the ninth field, lang, and must give the same record as the table
  // form.
  auto positional = read_moods_toml(
      "mood = [[\"m\", \"N\", \"p.png\", \"v\", [\"x\"], \"S\", \"U\", \"F\"]]\n");
  ASSERT_TRUE(positional) << positional.error();
  auto as_table = read_moods_toml("[[mood]]\n" + kMoodBody);
  ASSERT_TRUE(as_table);
  EXPECT_EQ(positional->mood[0], as_table->mood[0]);

  // An empty list is valid, while a missing mood key is an error, as the next test shows.
  EXPECT_TRUE(read_moods_toml("mood = []\n")->mood.empty());
}

TEST(MoodReader, Failures) {
  // When name and few_shot are both missing, name is reported. Seven positional values fail
  // because few_shot, the eighth, is required.
  const std::pair<std::string, std::string> cases[] = {
      {"[[mood]]\n" + without(kMoodBody, "voice"), "missing field `voice`"},
      {"[[mood]]\n" + without(without(kMoodBody, "name"), "few_shot"), "missing field `name`"},
      {"other = 1\n", "missing field `mood`"},
      {"[[mood]]\n" + without(kMoodBody, "traits") + "traits = \"x\"\n", "expected a sequence for key `mood[0].traits`"},
      {"[[mood]]\n" + without(kMoodBody, "id =") + "id = 7\n", "invalid type: integer `7`, expected a string"},
      {"mood = [[\"m\", \"N\", \"p.png\", \"v\", [\"x\"], \"S\", \"U\"]]\n",
       "invalid length 7, expected struct Mood with 9 elements"},
      {"mood = [5]\n", "expected struct Mood"},
      {"[[mood]]\n" + kMoodBody + "lang = 3\n", "expected a map"},
      {"[[mood]]\n" + kMoodBody + "[mood.lang]\nes = true\n", "expected struct MoodLang"},
  };
  for (const auto& [text, want] : cases) {
    auto r = read_moods_toml(text);
    ASSERT_FALSE(r) << want;
    EXPECT_NE(r.error().find(want), std::string::npos) << r.error();
  }
}

TEST(MoodReader, MultiLineStringsReadWithLineFeedsOnly) {
  // TOML drops the line break right after the opening quotes, so the text starts at "Learner". The
  // break before the closing quotes belongs to the value, which therefore ends in a line feed.
  auto f = read_moods_toml("[[mood]]\r\n" + without(kMoodBody, "few_shot") +
                           "few_shot = \"\"\"\r\nLearner: \"a\"\r\nN: \"b\"\r\n\"\"\"\r\n");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->mood[0].few_shot, "Learner: \"a\"\nN: \"b\"\n");
}

TEST(ContentFiles, KeepTheirCrLfLineEnds) {
  // The list is written by hand: the moods file and the eleven themes. A new content file is
  // checked only once it is added here.
  for (const char* name : {"moods", "introductions", "ordering_food", "shopping", "directions", "airport_checkin",
                           "hotel", "job_interview", "storytelling", "opinions_debate", "movies_media", "doctor"}) {
    // Binary mode keeps the stream from turning CR LF into LF on Windows, which would hide the
    // very bytes under test.
    std::ifstream in(std::string(TAVRO_SOURCE_DIR) + "/content/" + name + ".toml", std::ios::binary);
    ASSERT_TRUE(in) << name;
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    ASSERT_TRUE(text.ends_with("\r\n")) << name;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') {
        // The test of i > 0 keeps the look back in range when a file starts with a line feed.
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << name << " at byte " << i;
      }
  }
}

}  // namespace
}  // namespace tavro::tutor
