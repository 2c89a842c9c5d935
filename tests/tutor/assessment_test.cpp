// The post-lesson prompts and the lenient reading of the assessor's reply.
#include <gtest/gtest.h>

#include "tavro/tutor/assessment.hpp"

namespace tavro::tutor {
namespace {

// Shared by the transcript and assessor tests: one turn with outer whitespace, one with inner
// quotes and an inner newline, and one of whitespace only.
const std::vector<Turn> kTurns{{TurnRole::Tutor, " Hi there!\n"}, {TurnRole::Learner, "I has a \"cat\"\nyes"},
                               {TurnRole::Learner, " \t "}};

TEST(Transcript, OneTrimmedLinePerTurn) {
  // Only the ends of a text are trimmed, so the newline before "yes" stays and that line carries
  // no speaker label. The blank turn is not dropped; it becomes "Learner: " and a newline.
  EXPECT_EQ(format_transcript(kTurns), "Tutor: Hi there!\nLearner: I has a \"cat\"\nyes\nLearner: \n");
  EXPECT_EQ(format_transcript({}), "");
}

TEST(AssessorPrompt, ExactText) {
  // Level 3 is written as B2 because levels count from 0 at A1. The code "pt-BR" appears only as
  // the language name Portuguese, with no region.
  const std::string p = assessor_prompt("Open conversation", 3, "pt-BR", "en", kTurns);
  // The full text is compared, so any change of wording or spacing has to be made here too. The
  // field names it asks for, such as vocab_new and takeaway_tip, are the ones parse_recap reads
  // below, so renaming one needs both sides.
  EXPECT_EQ(p,
            "You are a English-language assessor. Below is a transcript of a English lesson (theme: Open conversation, "
            "learner level: B2). The learner's native language is Portuguese; the language being TAUGHT and assessed "
            "is English.\n"
            "Return ONLY valid JSON with exactly these fields: vocab_new (array of strings), key_phrases_used (array "
            "of strings), corrections (array of objects with \"original\", \"improved\", \"note\"), takeaway_tip "
            "(string), success_met (boolean), metacog_question (string).\n"
            "Rules:\n"
            "- vocab_new: up to 5 useful English words/phrases from the lesson worth learning. NEVER include "
            "Portuguese words, proper nouns, or made-up / nonsense words.\n"
            "- key_phrases_used: English phrases the LEARNER used correctly and naturally.\n"
            "- corrections: up to 4 GENUINE English mistakes the learner made (grammar, word choice, naturalness), "
            "focused on patterns. IGNORE jokes and off-topic banter; if the learner typed Portuguese or nonsense, do "
            "NOT treat it as a English error to correct.\n"
            "- Use ONLY what is in the transcript \u2014 do not invent. Write \"note\", \"takeaway_tip\" and "
            "\"metacog_question\" in Portuguese, each SHORT (one phrase). Be kind, concrete and useful.\n"
            "- Output compact JSON with PLAIN straight quotes only (no smart/curly quotes); write nothing after the "
            "final closing brace.\n"
            "\n"
            "TRANSCRIPT:\n"
            "Tutor: Hi there!\nLearner: I has a \"cat\"\nyes\nLearner: \n");
  // With no turns the prompt ends right after the heading's newline. Only the tail is checked, so
  // the naming of "xx" is left open.
  EXPECT_TRUE(assessor_prompt("T", 0, "xx", "es", {}).ends_with("closing brace.\n\nTRANSCRIPT:\n"));
}

TEST(QaPrompt, ExactText) {
  const std::vector<Turn> turns{{TurnRole::Tutor, "Hola"}};
  // The question is trimmed to why "la"? and set between quotes with its own quotes unescaped.
  EXPECT_EQ(qa_prompt("Hotel", 1, "pt", "es", turns, "  why \"la\"? \n"),
            "You are the student's friendly Spanish teacher. They just finished a A2 lesson (theme: Hotel). The "
            "student's native language is Portuguese. Below is the full transcript.\n\n"
            "TRANSCRIPT:\n"
            "Tutor: Hola\n"
            "\n"
            "The student now asks you a question. It may be written in Portuguese \u2014 understand it and ANSWER it "
            "directly; do NOT just translate or 'correct' their question.\n"
            "QUESTION: \"why \"la\"?\"\n"
            "\n"
            "- If they ask HOW THEY DID or about their performance in the lesson: give honest, specific, encouraging "
            "feedback from the transcript \u2014 1-2 things they did well and 1-2 things to work on.\n"
            "- If they ask about a word / grammar / why something is said a certain way: explain it clearly with a "
            "short Spanish example.\n"
            "Reply in 2-4 short sentences, MOSTLY in Portuguese so it's easy to understand, keeping Spanish "
            "words/examples in Spanish. Be warm and concrete, grounded in this lesson. Don't invent.");
  // An empty transcript adds nothing between the heading and the blank line that precedes the
  // question.
  EXPECT_NE(qa_prompt("T", 0, "en", "es", {}, "q").find("TRANSCRIPT:\n\nThe student now asks"), std::string::npos);
}

TEST(ParseRecap, CutsToTheObjectAndStraightensQuotes) {
  // Prose and a code fence surround the object, so the reader has to cut the text down before it
  // can parse it.
  auto r = parse_recap("Here you go:\n```json\n{\"vocab_new\":[\"la cuenta\"],\"takeaway_tip\":\"Don\u2019t rush\","
                       "\"corrections\":[{\"original\":\" I has \",\"improved\":\"I have\"},"
                       "{\"original\":\"  \",\"improved\":\"x\"},{\"original\":\"y\",\"improved\":\"\\t\",\"note\":\"n\"},"
                       "{\"original\":\"a\",\"improved\":\"b\",\"note\":\"\"}]}\n```\nHope it helps!");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->vocab_new, std::vector<std::string>{"la cuenta"});
  EXPECT_EQ(r->takeaway_tip, "Don't rush");
  EXPECT_EQ(r->corrections, (std::vector<Correction>{{" I has ", "I have", ""}, {"a", "b", ""}}));
}

TEST(ParseRecap, Failures) {
  const char* bad[] = {
      "",                                              // nothing to read
      "no json here",                                  // no brace at all
      "} {",                                           // the last } before the first {
      "{\"vocab_new\":[]} and {\"reflection\":\"\"}",  // two objects: text after the first
      "{\"takeaway_tip\":\"a \u201cquoted\u201d word\"}",  // curly quotes end the string early
  };
  for (const char* text : bad) {
    auto r = parse_recap(text);
    ASSERT_FALSE(r) << text;
    // The prefix is the same whether no object can be cut out or the parser rejects the cut text.
    EXPECT_TRUE(r.error().starts_with("parse recap JSON: ")) << r.error();
  }
}

TEST(ParseRecap, AcceptsThePositionalArray) {
  // This text has no braces, so the array itself is read. Corrections are the third element, the
  // tip the fourth and success_met the fifth; later elements may be left off, as may the note of
  // an inner correction.
  auto r = parse_recap(" [[\"a\"], [], [[\"x\", \"y\"]], \"tip\", true] ");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->corrections, (std::vector<Correction>{{"x", "y", ""}}));
  EXPECT_TRUE(r->success_met);
  EXPECT_EQ(r->takeaway_tip, "tip");
}

TEST(StraightenQuotes, ReplacesOnlyTheTwoCharacters) {
  // The curly single quotes stay because they were not asked for, and the lone byte 0xff, which is
  // not valid UTF-8, passes through unchanged.
  EXPECT_EQ(straighten_quotes("\u201ca\u201d \u2018b\u2019 \xff", U'\u201C', U'\u201D', U'"'),
            "\"a\" \u2018b\u2019 \xff");
}

}  // namespace
}  // namespace tavro::tutor
