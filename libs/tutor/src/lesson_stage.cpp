/*
 * Maps the time spent in a lesson to one of five stages, and a stage to its name and prompt text.
 * LessonClock gives elapsed whole seconds, stage_at turns these and the budget into a stage, and
 * row looks that stage up. The order of kStages, the order of kBounds and the numeric values of
 * LessonStage must agree, since indexes are cast straight to stages.
 */
#include "tavro/tutor/lesson_stage.hpp"

#include <array>

namespace tavro::tutor {
namespace {

struct StageRow {
  std::string_view name;
  std::string_view directive;
};

constexpr std::array<StageRow, 5> kStages{{
    {"Warmup", "Greet warmly and ease in. Activate the topic with one light question. Keep it short."},
    {"Presentation", "Briefly model the target phrases in a short, natural exchange. Don't lecture."},
    {"Practice", "Let the learner try the phrases. Gentle, immediate help is fine here (accuracy phase)."},
    {"Roleplay",
     "Stay fully in character. Don't break to teach. Keep the goal moving; this is the fluency phase \xe2\x80\x94 "
     "note errors silently, don't correct."},
    {"Recap", "Wrap up warmly. The end-of-lesson review handles feedback; don't dump corrections yourself."},
}};

// A stage holds while the share of the budget that has passed is below its bound.
constexpr std::array<float, 4> kBounds{0.13f, 0.33f, 0.53f, 0.93f};

// A value past the table falls back to the last row, Recap.
const StageRow& row(LessonStage stage) {
  auto i = static_cast<std::size_t>(stage);
  return kStages[i < kStages.size() ? i : kStages.size() - 1];
}

}  // namespace

std::string_view stage_name(LessonStage stage) { return row(stage).name; }
std::string_view stage_directive(LessonStage stage) { return row(stage).directive; }

LessonStage stage_at(std::uint64_t elapsed_secs, std::uint32_t budget_secs) {
  // A zero budget gives an infinite or undefined share, which no bound is above: Recap.
  const float share = static_cast<float>(elapsed_secs) / static_cast<float>(budget_secs);
  // The first bound above the share wins: 120 s of 600 s is 0.2, which 0.13 is not above but 0.33
  // is, so index 1, Presentation.
  for (std::size_t i = 0; i < kBounds.size(); ++i)
    if (kBounds[i] > share) return static_cast<LessonStage>(i);
  return LessonStage::Recap;
}

// Members initialise in declaration order, so now_ must be declared ahead of start_, which calls
// it.
LessonClock::LessonClock(Now now) : now_(std::move(now)), start_(now_()) {}

std::uint64_t LessonClock::elapsed_secs() const {
  auto d = now_() - start_;
  // A source that steps back would give a negative count, which turns huge when cast to unsigned.
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

}  // namespace tavro::tutor
