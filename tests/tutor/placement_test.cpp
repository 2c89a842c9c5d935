// The placement interview's rules, prompts and the examiner's reply.
#include <gtest/gtest.h>

#include "tavro/tutor/placement.hpp"

namespace tavro::tutor {
namespace {

// Plays placement interviews from canned ratings and checks the questions asked and the final
// verdict. placement_next_task picks the next task and notes its level in the Placement,
// placement_record compares a rating with that level and moves one step, and placement_result sums
// up the answers. The calls must alternate in that order, because they share nothing but the
// Placement object. Separate tests cover the examiner's reply parser and the two prompts.
struct Run {
  std::vector<CefrLevel> asked;
  PlacementResult result;
};

// Drives a fresh interview with the given ratings until no task comes.
Run interview(const std::vector<CefrLevel>& ratings) {
  Placement p;
  Run run;
  std::size_t next = 0;
  while (auto task = placement_next_task(p)) {
    run.asked.push_back(task->level);
    // ADD_FAILURE does not leave the function, so the break after it is what keeps ratings[next]
    // from reading past the end.
    if (next == ratings.size()) ADD_FAILURE() << "more questions than ratings";
    if (next == ratings.size()) break;
    placement_record(p, ratings[next++]);
  }
  // Catches the opposite mismatch: an interview that ended early would leave ratings unused.
  EXPECT_EQ(next, ratings.size()) << "stopped before every rating was used";
  run.result = placement_result(p);
  return run;
}

// Levels are indexes from A1 = 0, so 2 means B1. The call also writes asked_level, which the next
// placement_record measures the rating against.
TEST(Placement, FreshInterviewStartsAtB1WithTheFirstTopic) {
  Placement p;
  auto task = placement_next_task(p);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->level, 2);
  EXPECT_EQ(task->topic, "a memorable trip");
  EXPECT_EQ(task->task, "narrate an experience and explain plans, opinions and reasons in connected discourse");
  EXPECT_EQ(p.asked_level, 2);
}

TEST(Placement, ExamplesFromTheRules) {
  constexpr CefrLevel A1 = 0, A2 = 1, B1 = 2, B2 = 3, C1 = 4, C2 = 5;
  struct Case {
    std::vector<CefrLevel> ratings;
    std::vector<CefrLevel> asked;
    CefrLevel level;
    std::uint8_t confidence;
  };
  // A rating at or above the asked level is a pass and steps up; a lower one steps down. In the
  // first case B2 passes B1, B2 passes B2, B1 fails C1, and B2 passes B2 again, so the questions
  // run B1, B2, C1, B2. The second case swings between B1 and B2 and takes six answers where the
  // others end after four. In all four the result is the highest level passed.
  const Case cases[] = {
      {{B2, B2, B1, B2}, {B1, B2, C1, B2}, B2, 2},
      {{C2, A1, C2, A1, C2, A1}, {B1, B2, B1, B2, B1, B2}, B1, 2},
      {{A2, C1, C1, B2}, {B1, A2, B1, B2}, B2, 1},
      {{A1, A1, A1, A1}, {B1, A2, A1, A2}, A1, 2},
  };
  for (const auto& c : cases) {
    auto run = interview(c.ratings);
    EXPECT_EQ(run.asked, c.asked);
    EXPECT_EQ(run.result.level, c.level);
    EXPECT_EQ(run.result.confidence, c.confidence);
    EXPECT_EQ(run.result.answers, c.ratings.size());
  }
}

// asked_level is set by hand to isolate the step. A rating of 5 on a level 2 question moves to 3,
// not 5; a pass at 5 stays at 5. Rating 0 on level 0 equals the asked level, so it is a pass and
// moves up to 1.
TEST(Placement, StepsAreOneLevelAndClamped) {
  Placement p;
  p.asked_level = 2;
  placement_record(p, 5);
  EXPECT_EQ(p.next_level, 3);
  p.asked_level = 5;
  placement_record(p, 5);
  EXPECT_EQ(p.next_level, 5);
  p.asked_level = 0;
  placement_record(p, 0);
  EXPECT_EQ(p.next_level, 1);
}

TEST(Placement, UsedTopicsAndAnExhaustedRow) {
  Placement p;
  // Nothing is recorded in the loop, so next_level stays 5 and the four calls draw from the same
  // row. That row has three topics, and the fourth call starts again with the first instead of
  // returning no task.
  p.next_level = 5;
  std::vector<std::string_view> topics;
  for (int i = 0; i < 4; ++i) {
    p.answers = 0;  // keep the interview going
    topics.push_back(placement_next_task(p)->topic);
  }
  EXPECT_EQ(topics, (std::vector<std::string_view>{"an abstract idea such as freedom or justice",
                                                   "a complex societal trend", "a nuanced philosophical question",
                                                   "an abstract idea such as freedom or justice"}));
}

TEST(Placement, ResultWithFewAnswers) {
  Placement p;
  EXPECT_EQ(placement_result(p).level, 0);
  EXPECT_EQ(placement_result(p).confidence, 0);
  // Called for its effect on the state: it sets the asked level that the rating of 0 then fails.
  placement_next_task(p);
  placement_record(p, 0);  // failed at B1
  auto r = placement_result(p);
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(r.confidence, 0);
  EXPECT_EQ(r.answers, 1);
}

TEST(Placement, ExaminerReply) {
  // Case is ignored, and a code must stand free of letters and digits, so "A12" gives nothing.
  // With two codes the lower one wins even when it comes second: "C1 or B2" is 3. In "XA1 then A1"
  // the glued first A1 spoils the match, and the free one after it is not tried.
  const std::pair<const char*, std::optional<CefrLevel>> cases[] = {
      {"b2.", 3},       {"C1 or B2", 3}, {"A12", std::nullopt}, {"I would say C1", 4},
      {"", std::nullopt}, {"level: c2", 5}, {"XA1 then A1", std::nullopt}, {"(A2)", 1},
  };
  for (const auto& [reply, level] : cases) EXPECT_EQ(parse_examiner_level(reply), level) << reply;
}

TEST(Placement, PromptTexts) {
  // The answer goes in as it stands, so its own quotation marks appear unescaped inside the
  // prompt's quotes.
  EXPECT_EQ(examiner_prompt("Spanish", "talk", "\u00bfQu\u00e9?", "Yo \"bien\""),
            "You are a CEFR speaking examiner for Spanish. The learner was asked to talk.\n"
            "QUESTION: \"\u00bfQu\u00e9?\"\n"
            "LEARNER'S ANSWER: \"Yo \"bien\"\"\n\n"
            "Rate ONLY the CEFR level this answer DEMONSTRATES, judging range of language, grammatical accuracy, "
            "fluency and coherence together (not length, not the topic). Be strict and realistic: a very short, "
            "broken, or off-topic answer is A1; rich, accurate, nuanced spontaneous speech is C1/C2. If the learner "
            "answered in another language or said nothing usable, output A1.\n"
            "Output EXACTLY one token \u2014 the level code \u2014 and nothing else: A1, A2, B1, B2, C1 or C2.");
  EXPECT_EQ(interviewer_prompt("Dozu", "English", "narrate", "a memorable trip"),
            "You are Dozu, giving a short spoken English placement interview. Ask the learner ONE natural, friendly "
            "question in English about \"a memorable trip\" that gets them to narrate. One question only \u2014 no "
            "preamble, no meta, no translation. Keep it to one or two sentences, as you would actually say it out "
            "loud.");
}

}  // namespace
}  // namespace tavro::tutor
