#pragma once
// The adaptive CEFR placement interview: which task to ask next, how the level moves after
// each rated answer, when to stop, the result, and the two prompts with the examiner's reply.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavro/tutor/catalog.hpp"

namespace tavro::tutor {

struct LevelTask {
  std::string_view task;
  std::vector<std::string_view> topics;
};

// One row per level, A1 to C2.
const std::array<LevelTask, 6>& placement_tasks();

struct PlacementTask {
  std::string_view task;
  CefrLevel level = 2;
  std::string_view topic;
};

struct PlacementResult {
  std::uint8_t confidence = 0;  // 0 low, 1 medium, 2 high
  CefrLevel level = 0;
  std::uint8_t answers = 0;
};

struct Placement {
  std::vector<std::pair<CefrLevel, CefrLevel>> history;  // (asked, rated)
  std::set<std::string, std::less<>> used_topics;
  CefrLevel next_level = 2;
  CefrLevel asked_level = 2;
  std::uint8_t answers = 0;
};

std::optional<PlacementTask> placement_next_task(Placement& p);
void placement_record(Placement& p, CefrLevel rated);
bool placement_should_stop(const Placement& p);
PlacementResult placement_result(const Placement& p);

std::optional<CefrLevel> parse_examiner_level(std::string_view reply);
std::string examiner_prompt(std::string_view language, std::string_view task, std::string_view question,
                            std::string_view answer);
std::string interviewer_prompt(std::string_view interviewer, std::string_view language, std::string_view task,
                               std::string_view topic);

}  // namespace tavro::tutor
