/*
 * Runs an adaptive placement interview over a Placement that the caller keeps between questions.
 * placement_next_task picks a task and topic and notes the asked level; placement_record then
 * needs that level to store the rating and move one step up or down. This repeats until
 * placement_should_stop holds, when placement_next_task returns nothing and placement_result sums
 * up the history.
 */
#include "tavro/tutor/placement.hpp"

#include <algorithm>

namespace tavro::tutor {

// Indexed by level, 0 to 5. The static table lives until the program ends, so topic views into it
// stay valid.
const std::array<LevelTask, 6>& placement_tasks() {
  static const std::array<LevelTask, 6> kTasks{{
      {"give basic personal information (name, origin, simple likes) in short phrases",
       {"yourself and your family", "where you live", "your daily routine", "things you like"}},
      {"describe familiar routines and recent past events in simple connected sentences",
       {"your last weekend", "your typical day", "your hometown", "your free time"}},
      {"narrate an experience and explain plans, opinions and reasons in connected discourse",
       {"a memorable trip", "a film or book you enjoyed", "your work or studies", "a hobby and why you like it",
        "your plans for the future"}},
      {"develop and justify an argument on the topic, handling abstraction and spontaneity",
       {"working from home", "social media in daily life", "learning a language",
        "living in a city vs the countryside", "how technology affects society"}},
      {"speculate, hypothesize and argue a nuanced position fluently and precisely",
       {"how technology will change work", "an issue you feel strongly about", "the role of education in society",
        "the effects of globalization", "an ethical dilemma"}},
      {"discuss abstract and complex ideas with precision, nuance and full spontaneity",
       {"an abstract idea such as freedom or justice", "a complex societal trend",
        "a nuanced philosophical question"}},
  }};
  return kTasks;
}

std::optional<PlacementTask> placement_next_task(Placement& p) {
  if (placement_should_stop(p)) return std::nullopt;
  const CefrLevel level = std::min<CefrLevel>(p.next_level, 5);
  const LevelTask& row = placement_tasks()[level];
  // When the topics of this level are used up, the first one is asked again.
  std::string_view topic = row.topics.front();
  for (std::string_view t : row.topics) {
    if (!p.used_topics.contains(t)) {
      topic = t;
      break;
    }
  }
  p.used_topics.emplace(topic);
  p.asked_level = level;
  return PlacementTask{row.task, level, topic};
}

void placement_record(Placement& p, CefrLevel rated) {
  p.history.emplace_back(p.asked_level, rated);
  ++p.answers;
  // Working in int lets a miss at level 0 give -1, which the clamp below brings back to 0.
  const int asked = p.asked_level;
  const int next = rated >= p.asked_level ? asked + 1 : asked - 1;
  p.next_level = static_cast<CefrLevel>(std::clamp(next, 0, 5));
}

// Stops at six answers, or from four on once the last three ratings lie within one level: 2, 3, 3
// stops, 1, 3, 2 goes on.
bool placement_should_stop(const Placement& p) {
  if (p.answers > 5) return true;
  if (p.answers < 4 || p.history.size() < 3) return false;
  auto first = p.history.end() - 3;
  int lo = 5, hi = 0;
  for (auto it = first; it != p.history.end(); ++it) {
    lo = std::min<int>(lo, it->second);
    hi = std::max<int>(hi, it->second);
  }
  return hi - lo < 2;
}

PlacementResult placement_result(const Placement& p) {
  PlacementResult r;
  // The result is the highest level asked and met; a rating above the asked level earns no more
  // than that level.
  for (const auto& [asked, rated] : p.history)
    if (rated >= asked) r.level = std::max(r.level, asked);
  if (p.history.size() < 3) {
    r.confidence = 0;
  } else {
    // Answers agree when passes lie at or below the result and misses above it. Passing 1 and 2
    // and missing 3 gives level 2 with confidence 2; a miss at 1 beside a pass at 2 lowers
    // confidence to 1.
    const bool all_agree = std::all_of(p.history.begin(), p.history.end(), [&](const auto& e) {
      const bool passed = e.second >= e.first;
      return passed ? e.first <= r.level : e.first > r.level;
    });
    r.confidence = all_agree ? 2 : 1;
  }
  r.answers = p.answers;
  return r;
}

}  // namespace tavro::tutor
