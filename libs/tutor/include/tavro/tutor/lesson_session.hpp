#pragma once
// One running lesson: its configuration (whose stage moves on), every turn so far and the
// planned length.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tavro/tutor/lesson_config.hpp"

namespace tavro::tutor {

enum class TurnRole : std::uint8_t { Tutor = 0, Learner = 1 };

struct Turn {
  TurnRole role = TurnRole::Tutor;
  std::string text;  // exactly as said: not trimmed, possibly empty

  bool operator==(const Turn&) const = default;
};

class LessonSession {
 public:
  LessonSession(LessonConfig config, std::uint32_t budget_secs)
      : config_(std::move(config)), budget_secs_(budget_secs) {}

  // Appends without any check of role, order or text.
  void push(Turn turn) { history_.push_back(std::move(turn)); }

  const LessonConfig& config() const { return config_; }
  void set_stage(LessonStage stage) { config_.stage = stage; }
  std::span<const Turn> history() const { return history_; }
  std::uint32_t budget_secs() const { return budget_secs_; }

 private:
  LessonConfig config_;
  std::vector<Turn> history_;
  std::uint32_t budget_secs_;
};

}  // namespace tavro::tutor
