#pragma once
// The tutor's lessons, their turns and recaps. Writes and single-row reads answer
// "{operation}: {}" on failure; lists and counts answer the database's message alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/result.hpp"
#include "tavro/store/history_store.hpp"
#include "tavro/store/records.hpp"

namespace tavro::store {

struct NewLesson {
  std::int64_t started_at = 0;  // also the lesson's created_at
  std::string target_lang;
  std::string l1;
  std::optional<std::string> cefr_level;
  std::string mood_id;
  std::optional<std::string> theme_id;  // absent for an open conversation
  std::string mode;
  std::int64_t duration_target_min = 15;
  std::string provider;
};

struct LessonTurnRow {
  std::int64_t id = 0;
  std::string role;
  std::string text;
  std::optional<std::string> stage;
  std::int64_t ts = 0;
};

Result<std::int64_t> start_lesson(HistoryStore& store, const NewLesson& lesson);
Result<std::int64_t> append_lesson_turn(HistoryStore& store, std::int64_t lesson_id,
                                        std::string_view role, std::string_view text,
                                        const std::optional<std::string>& stage, std::int64_t ts);
Status<> end_lesson(HistoryStore& store, std::int64_t lesson_id, std::int64_t ended_at,
                    std::string_view status, std::optional<bool> success_met);
Status<> save_lesson_recap(HistoryStore& store, std::int64_t lesson_id, std::string_view recap_json,
                           std::int64_t recap_at);
// nullopt both for a missing lesson and for a lesson without a recap.
Result<std::optional<std::string>> get_lesson_recap(HistoryStore& store, std::int64_t lesson_id);

Result<std::int64_t> count_lessons(HistoryStore& store, std::string_view target_lang);
// Newest lesson first.
Result<std::vector<std::int64_t>> lesson_start_times(HistoryStore& store, std::int64_t limit,
                                                     std::string_view target_lang);
Result<std::vector<LessonTurnRow>> list_lesson_turns(HistoryStore& store, std::int64_t lesson_id);
Result<std::vector<LessonRow>> list_lessons(HistoryStore& store, std::int64_t limit,
                                            std::int64_t offset);
// Only lessons that have a recap, newest first.
Result<std::vector<std::string>> recent_recaps(HistoryStore& store, std::int64_t limit,
                                               std::string_view target_lang);

}  // namespace tavro::store
