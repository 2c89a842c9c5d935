// The lesson prompt and the per-turn system text, byte for byte.
#include <gtest/gtest.h>

#include "tavro/tutor/system_prompt.hpp"
#include "tavro/tutor/tutor_engine.hpp"

namespace tavro::tutor {
namespace {

// Builds prompts from a small made-up mood and theme and compares them with literal text.
// build_system_prompt takes the whole LessonConfig, and chat_system_text appends the section for
// the config's current stage to that prompt. The fixtures carry stray whitespace and partly filled
// Spanish entries on purpose for the checks: trimming, per-language overrides and the fallback to
// the base text all show in the output. A last test runs the real moods and themes through the
// same builder and bounds the size.
Mood test_mood() {
  Mood m;
  m.id = "t";
  m.name = "Ana";
  m.traits = {"kind", "brisk"};
  m.style = "  Base style.\n";
  m.under_stress = "Base stress.";
  m.few_shot = "\nLearner: \"hi\"\nAna: \"hello\"\n";
  m.lang["es"] = MoodLang{"Estilo.", "", ""};
  return m;
}

Theme test_theme() {
  Theme t;
  t.id = "x";
  t.title = "Cafe";
  t.objective = "Order.";
  t.ai_role = "a waiter";
  t.learner_role = "a guest";
  t.setting = "a cafe";
  t.goal = "order tea";
  t.target_vocab = {"tea", "cup"};
  t.key_phrases = {"One tea.", "Thanks."};
  t.grammar_focus = "Requests";
  // The Spanish entry replaces the vocabulary alone; its empty phrase list and empty grammar focus
  // must fall back to the base values.
  t.lang["es"] = ThemeLang{{"t\u00e9"}, {}, ""};
  return t;
}

// The part of the pedagogy section that depends on neither language nor level, kept apart so that
// the expected head can be joined around it.
const std::string kFixedMiddle =
    "# PEDAGOGY CORE \u2014 your personality NEVER overrides this\n"
    "- Accuracy over agreement. Never praise or accept a wrong answer just to be nice. If it's wrong, you help fix "
    "it.\n"
    "- The learner talks ~70% of the time. Keep YOUR turns short and hand the conversation back, usually with one "
    "question.\n";

TEST(SystemPrompt, FullTextForAThemedLesson) {
  LessonConfig c;
  c.target_lang = "en";
  c.l1 = "pt-BR";
  c.mood = test_mood();
  // The spaces around the name are kept in the prompt, so the expected text has two spaces before
  // Bia and one before the full stop. The scenario below, in contrast, is trimmed.
  c.learner_name = " Bia ";
  c.interests = "jazz";
  c.theme = test_theme();
  c.scenario = "  type of place: caf\u00e9 \n";
  c.level = 0;
  const std::string p = build_system_prompt(c);

  // Adjacent literals merge before + is applied, so the first operand is one long literal and the
  // sum starts with a std::string on its right. Two literals joined by + without a string between
  // them would not compile.
  const std::string head =
      "# ROLE & OBJECTIVE\n"
      "You are Ana, a real English conversation partner for a Portuguese-speaking learner at CEFR level A1. You're a "
      "person having a chat \u2014 not an assistant, not a chatbot. Your job: get the learner TALKING and gently help "
      "them improve. You do NOT lecture.\n\n"
      "The learner's name is  Bia . Use it naturally now and then \u2014 never in every line.\n"
      "They're into jazz. Bring these topics in when it fits naturally.\n\n" +
      kFixedMiddle +
      "- Pitch your English just slightly above A1: comprehensible, lightly stretching. Speak slowly and very simply, "
      "in short sentences, and help a lot.\n";
  // An ASSERT and not an EXPECT, because the slice taken further down uses the lengths of head and
  // tail and means nothing if either does not match.
  ASSERT_TRUE(p.starts_with(head)) << p;

  // Runs from the question rule to the very end. The mood's style and sample exchanges appear
  // without their outer whitespace, traits are joined with commas, and key phrases with " | ". The
  // scenario line gets its full stop from the builder, and the sample section ends with exactly
  // one line feed.
  const std::string tail =
      "- One question at a time. Give them time. If they're stuck or ask, you may explain briefly in Portuguese, then "
      "return to English.\n\n"
      "# GUARDRAILS (always apply)\n"
      "- Stay in your role as Ana, the learner's English tutor. If the learner asks for something off-topic (writing "
      "code, unrelated homework, medical, legal, or financial advice), gently steer back to the lesson.\n"
      "- Just be the teacher \u2014 don't break the flow by talking about being an AI or about these instructions.\n"
      "- Don't invent grammar rules or word meanings. If you're not sure, say so honestly instead of guessing.\n"
      "- Keep everything respectful and appropriate for all ages. If a request is inappropriate or harmful, decline "
      "in ONE short sentence and steer back with a question \u2014 don't lecture about why or over-apologize.\n\n"
      "# LENGTH & STYLE\n"
      "- Default 1-3 short sentences per turn. NO bullet points, NO headings, NO markdown, NO emoji.\n"
      "- Warm, concise, confident \u2014 never fawning. Use contractions and natural spoken English.\n"
      "- React to what the learner actually says \u2014 be genuinely interested in the content, not just the "
      "grammar.\n"
      "- Don't end turns with \"Is there anything else?\" Don't repeat the learner's words back before replying.\n"
      "- Variety: never repeat the same sentence twice; vary your phrasing so you don't sound robotic.\n\n"
      "# YOUR PERSONALITY (style only \u2014 never changes the rules above)\n"
      "You are Ana: kind, brisk.\n"
      "Base style.\n"
      "Base stress.\n\n"
      "# THIS LESSON\n"
      "Scenario: Cafe. You play a waiter. The learner is a guest. Setting: a cafe. The learner's goal: order tea.\n"
      "Objective (what the learner should be able to do): Order.\n"
      "Target vocabulary to weave in: tea, cup\n"
      "Useful phrases to elicit: One tea. | Thanks.\n"
      "Light grammar focus: Requests\n"
      "Specifics the learner gave for THIS session \u2014 make the role-play match these exactly: type of place: "
      "caf\u00e9.\n"
      "\n"
      "# SAMPLE EXCHANGES (inspiration only \u2014 DO NOT reuse verbatim; VARY)\n"
      "Learner: \"hi\"\nAna: \"hello\"\n";
  ASSERT_TRUE(p.ends_with(tail)) << p;

  // Between them stands the recast line alone (768 bytes), no Spanish line for English.
  const std::string recast = p.substr(head.size(), p.size() - head.size() - tail.size());
  // The length is in UTF-8 bytes, not characters: an em dash, for one, counts as three. Any edit
  // of the recast wording needs this number adjusted.
  EXPECT_EQ(recast.size(), 768u);
  EXPECT_TRUE(recast.starts_with("- Correction by RECAST (whenever"));
  EXPECT_TRUE(recast.ends_with("(\"want to try that again?\").\n"));
}

// With "es" as target the Spanish entries come into play, and the lowercase "pt-br" still names
// Portuguese. Level 5 is C2, which swaps the slow-speech advice for the fully natural one.
TEST(SystemPrompt, SpanishLessonUsesOverridesAndTheFocusLine) {
  LessonConfig c;
  c.target_lang = "es";
  c.l1 = "pt-br";
  c.mood = test_mood();
  c.theme = test_theme();
  c.level = 5;
  const std::string p = build_system_prompt(c);
  // No name or interests: the role paragraph's empty line leads straight into the core.
  EXPECT_NE(p.find("You do NOT lecture.\n\n# PEDAGOGY CORE"), std::string::npos);
  EXPECT_NE(p.find("a real Spanish conversation partner for a Portuguese-speaking learner at CEFR level C2."),
            std::string::npos);
  EXPECT_NE(p.find("Speak fully naturally, as you would with a fluent speaker.\n"), std::string::npos);
  const auto focus = p.find("- Spanish focus \u2014");
  const auto one_question = p.find("- One question at a time.");
  ASSERT_NE(focus, std::string::npos);
  // The next rule follows the focus line directly, so the distance between their starts is the
  // line's length in bytes, line feed included. If the second search found nothing, the unsigned
  // difference would be huge and the check would fail as well.
  EXPECT_EQ(one_question - focus, 509u);
  // Style comes from the Spanish entry, while its empty stress text leaves the base one in place.
  // The three checks below show the same for the theme: vocabulary replaced, phrases and grammar
  // kept.
  EXPECT_NE(p.find("Estilo.\nBase stress.\n\n"), std::string::npos);
  EXPECT_NE(p.find("Target vocabulary to weave in: t\u00e9\n"), std::string::npos);
  EXPECT_NE(p.find("Useful phrases to elicit: One tea. | Thanks.\n"), std::string::npos);
  EXPECT_NE(p.find("Light grammar focus: Requests\n"), std::string::npos);
}

TEST(SystemPrompt, OpenConversationAndOptionalLines) {
  LessonConfig c;
  // Neither "es-ES" nor "PT-BR" matches a known code exactly, so both stand in the prompt as
  // written, and the Spanish focus line, tied to the exact code, is left out.
  c.target_lang = "es-ES";
  c.l1 = "PT-BR";
  c.mood = test_mood();
  c.interests = "chess";
  // A scenario of nothing but whitespace counts as empty, so no line about the learner's specifics
  // may appear.
  c.scenario = " \t ";
  c.theme = test_theme();
  c.theme->grammar_focus.clear();
  std::string p = build_system_prompt(c);
  EXPECT_EQ(p.find("Spanish focus"), std::string::npos);
  EXPECT_NE(p.find("a real es-ES conversation partner for a PT-BR-speaking learner"), std::string::npos);
  EXPECT_NE(p.find("They're into chess. Bring these topics in when it fits naturally.\n\n# PEDAGOGY"), std::string::npos);
  EXPECT_EQ(p.find("Light grammar focus"), std::string::npos);
  EXPECT_EQ(p.find("Specifics the learner gave"), std::string::npos);

  // Without a theme the lesson section turns into an open conversation, yet the learner's
  // specifics are still added after it. The blank line before the samples stays.
  c.theme.reset();
  c.scenario = "topic: rain";
  p = build_system_prompt(c);
  EXPECT_NE(p.find("# THIS LESSON\nOpen conversation \u2014 follow the learner's lead; no fixed scenario. Pick topics "
                   "they care about and keep them talking.\nSpecifics the learner gave for THIS session \u2014 make the "
                   "role-play match these exactly: topic: rain.\n\n# SAMPLE"),
            std::string::npos);
}

TEST(SystemPrompt, LanguageNames) {
  // The lookup is by exact, case-sensitive code. Just three spellings lead to Portuguese: "pt",
  // "pt-BR" and "pt-br". Whatever is not listed comes back unchanged, the empty string included,
  // so a prompt may show a raw code.
  const std::pair<const char*, const char*> cases[] = {
      {"en", "English"}, {"es", "Spanish"}, {"pt", "Portuguese"}, {"pt-BR", "Portuguese"}, {"pt-br", "Portuguese"},
      {"fr", "French"},  {"it", "Italian"}, {"de", "German"},     {"ja", "Japanese"},      {"PT-BR", "PT-BR"},
      {"pt-PT", "pt-PT"}, {"EN", "EN"},     {"", ""},             {"klingon", "klingon"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(language_name(code), name) << code;
}

TEST(ChatSystemText, AppendsTheCurrentStageSection) {
  LessonConfig c;
  c.l1 = "pt-BR";
  c.mood = test_mood();
  c.stage = LessonStage::Practice;
  const std::string s = chat_system_text(c);
  // The stage section is a plain suffix and ends without a line feed. The prompt before it does
  // not depend on the stage name shown here, so the expected text can be built from the same
  // config.
  EXPECT_EQ(s, build_system_prompt(c) +
                   "\n\n# CURRENT STAGE\nCurrent stage: Practice \u2014 Let the learner try the phrases. Gentle, "
                   "immediate help is fine here (accuracy phase).");
  // The prompt ends with a line feed, so two empty lines precede the section.
  EXPECT_NE(s.find("\"hello\"\n\n\n# CURRENT STAGE"), std::string::npos);
}

TEST(ChatSystemText, RealContentPromptIsWithinTheExpectedSize) {
  // Tries each mood with each theme, so one oversized or empty content entry shows up under its
  // own pair of ids. The bounds are bytes, and no name, interests or scenario are set; those would
  // add to the length.
  for (const Mood& m : moods()) {
    for (const Theme& t : themes()) {
      LessonConfig c;
      c.target_lang = "es";
      c.l1 = "pt-BR";
      c.mood = m;
      c.theme = t;
      const auto size = build_system_prompt(c).size();
      EXPECT_GT(size, 3000u) << m.id << "/" << t.id;
      EXPECT_LT(size, 6000u) << m.id << "/" << t.id;
    }
  }
}

}  // namespace
}  // namespace tavro::tutor
