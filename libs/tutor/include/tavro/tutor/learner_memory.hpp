#pragma once
// A learner's recent corrections, vocabulary and reflections, condensed from recaps given
// newest first.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tavro/tutor/recap.hpp"

namespace tavro::tutor {

struct LearnerMemory {
  std::vector<std::string> recent_corrections;  // "original → improved", at most 6
  std::vector<std::string> recent_vocab;        // at most 10
  std::vector<std::string> recent_reflections;  // at most 2
  std::uint32_t lessons_done = 0;

  bool operator==(const LearnerMemory&) const = default;
};

LearnerMemory build_learner_memory(std::span<const Recap> newest_first, std::uint32_t lessons_done);

}  // namespace tavro::tutor
