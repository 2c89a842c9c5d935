#pragma once
// The five phases of a timed lesson, their names and directives, and the clock that moves a
// lesson through them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tavro::tutor {

enum class LessonStage : std::uint8_t { Warmup = 0, Presentation = 1, Practice = 2, Roleplay = 3, Recap = 4 };

// "Warmup" .. "Recap"; an index past the table reads as Recap.
std::string_view stage_name(LessonStage stage);
std::string_view stage_directive(LessonStage stage);

// The stage for the whole seconds since the lesson began, judged against the budget: the
// share of time passed is compared with each stage's bound as 32-bit floats, so the edges
// fall exactly where the lesson commands expect them (117 s of 900 is Presentation).
LessonStage stage_at(std::uint64_t elapsed_secs, std::uint32_t budget_secs);

// Monotonic time since the lesson began; the clock is injectable for tests.
class LessonClock {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  explicit LessonClock(Now now = [] { return std::chrono::steady_clock::now(); });

  std::uint64_t elapsed_secs() const;
  LessonStage stage(std::uint32_t budget_secs) const { return stage_at(elapsed_secs(), budget_secs); }

 private:
  Now now_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace tavro::tutor
