#pragma once
// The outcome of a finished lesson in its one JSON form: written compact with all seven keys
// in order, read strictly (exact keys, no repeats, no null, nothing converted, nothing after
// the value), or positionally from an array.
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::tutor {

struct Correction {
  std::string original;
  std::string improved;
  std::string note;

  bool operator==(const Correction&) const = default;
};

struct Recap {
  std::vector<std::string> vocab_new;
  std::vector<std::string> key_phrases_used;
  std::vector<Correction> corrections;
  std::string takeaway_tip;
  bool success_met = false;
  std::string metacog_question;
  std::string reflection;

  bool operator==(const Recap&) const = default;
};

Json recap_json(const Recap& recap);
// The compact text, as stored with the lesson and answered to the tutor page.
std::string write_recap(const Recap& recap);
// The strict read; the error carries the reader's description and where the fault lies.
Result<Recap> read_recap(std::string_view text);

// One stored turn of a lesson as the tutor page receives it: {"role","text"}.
struct ChatTurn {
  std::string role;  // "tutor" or "learner"
  std::string text;
};
Json chat_turn_json(const ChatTurn& turn);

}  // namespace tavro::tutor
