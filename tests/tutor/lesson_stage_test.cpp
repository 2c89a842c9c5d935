// Stage names, directives, the time-based stage rule and the lesson session.
#include <gtest/gtest.h>

#include "tavro/tutor/lesson_session.hpp"

namespace tavro::tutor {
namespace {

// Fixes how a lesson moves through its five stages. stage_at turns elapsed seconds and a time
// budget into a stage, LessonClock supplies the seconds since its own construction, and
// LessonSession holds the turns plus a config whose stage set_stage can move forwards or
// backwards. The cast from 0 to 4 in this test also ties the enum's numeric order to the order of
// the names.
TEST(LessonStage, NamesAndDirectives) {
  const char* names[] = {"Warmup", "Presentation", "Practice", "Roleplay", "Recap"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(stage_name(static_cast<LessonStage>(i)), names[i]);
  EXPECT_EQ(stage_directive(LessonStage::Presentation),
            "Briefly model the target phrases in a short, natural exchange. Don't lecture.");
  EXPECT_EQ(stage_directive(LessonStage::Roleplay),
            "Stay fully in character. Don't break to teach. Keep the goal moving; this is the fluency phase \u2014 "
            "note errors silently, don't correct.");
  EXPECT_EQ(stage_directive(LessonStage::Recap),
            "Wrap up warmly. The end-of-lesson review handles feedback; don't dump corrections yourself.");
}

// The cases sit on both sides of the boundaries. Of 900 seconds, Presentation starts at 117 (13%),
// Practice at 297 (33%), Roleplay at 477 (53%) and Recap at 837 (93%). A boundary second belongs
// to the later stage, and time past the budget stays in Recap.
TEST(LessonStage, BoundariesOfANineHundredSecondLesson) {
  const std::pair<std::uint64_t, LessonStage> cases[] = {
      {0, LessonStage::Warmup},         {116, LessonStage::Warmup},     {117, LessonStage::Presentation},
      {296, LessonStage::Presentation}, {297, LessonStage::Practice},   {476, LessonStage::Practice},
      {477, LessonStage::Roleplay},     {836, LessonStage::Roleplay},   {837, LessonStage::Recap},
      {900, LessonStage::Recap},        {100000, LessonStage::Recap},
  };
  for (const auto& [secs, stage] : cases) EXPECT_EQ(stage_at(secs, 900), stage) << secs;
  EXPECT_EQ(stage_at(0, 0), LessonStage::Recap);  // no budget: nothing left to hold
}

TEST(LessonStage, ClockIsInjectable) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(5);
  // The lambda captures now by reference, so changing the variable moves the clock without
  // sleeping. Elapsed time counts from construction, which is why a base of five hours still reads
  // as Warmup.
  LessonClock clock([&] { return now; });
  EXPECT_EQ(clock.stage(900), LessonStage::Warmup);
  now += std::chrono::milliseconds(116999);
  // Part seconds are cut, not rounded: 116.999 s counts as 116, and one more millisecond reaches
  // the boundary at 117.
  EXPECT_EQ(clock.elapsed_secs(), 116u);
  EXPECT_EQ(clock.stage(900), LessonStage::Warmup);
  now += std::chrono::milliseconds(1);
  EXPECT_EQ(clock.stage(900), LessonStage::Presentation);
}

TEST(LessonSession, KeepsTurnsAsPushedAndAcceptsAnyStage) {
  LessonConfig c;
  c.l1 = "pt-BR";
  LessonSession s(c, 900);
  EXPECT_TRUE(s.history().empty());
  EXPECT_EQ(s.budget_secs(), 900u);
  EXPECT_EQ(s.config().stage, LessonStage::Warmup);
  s.push({TurnRole::Learner, "a"});
  // An empty turn from the same role as the one before it is neither dropped nor merged.
  s.push({TurnRole::Learner, ""});
  ASSERT_EQ(s.history().size(), 2u);
  EXPECT_EQ(s.history()[1], (Turn{TurnRole::Learner, ""}));
  s.set_stage(LessonStage::Recap);
  s.set_stage(LessonStage::Presentation);
  EXPECT_EQ(s.config().stage, LessonStage::Presentation);
}

}  // namespace
}  // namespace tavro::tutor
