#pragma once
// Stored lessons: the learner's reflection written into a lesson's recap, one lesson's recap
// and turns, and the progress gathered from the recent lessons of one target language.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::store {
class HistoryStore;
}

namespace tavro::app {

// null on success.
Result<Json, std::string> tutor_save_reflection(store::HistoryStore* history, std::int64_t lesson_id,
                                                std::string_view text);
// {"recap": recap or null, "turns": [{"role","text"}…]}.
Result<Json, std::string> tutor_lesson_detail(store::HistoryStore* history, std::int64_t lesson_id);
// {"lessons_done","recent_corrections","recent_vocab","lesson_dates"}; never fails.
Json tutor_progress(store::HistoryStore* history, const std::optional<std::string>& target);

}  // namespace tavro::app
