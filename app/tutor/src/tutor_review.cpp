/*
 * Reads and updates what the store keeps of past lessons. Saving a reflection loads the recap,
 * changes that one field and writes the whole recap back. The detail view joins a recap with its
 * turns, and the progress view folds recent recaps into a learner memory and adds the lesson
 * dates. The first two return store errors as text, while progress falls back to empty values.
 */
#include "tavro/app/tutor_review.hpp"

#include <vector>

#include "tavro/app/tutor_state.hpp"
#include "tavro/app/tutor_texts.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/store/lessons.hpp"
#include "tavro/tutor/assessment.hpp"
#include "tavro/tutor/learner_memory.hpp"
#include "tavro/tutor/recap.hpp"

namespace tavro::app {
namespace {

// These limit the recaps and the start times asked of the store. count_lessons gets neither, so
// the lesson total can exceed what the other fields cover.
constexpr std::int64_t kRecapsForProgress = 20;
constexpr std::int64_t kDatesForProgress = 90;

}  // namespace

// The new text replaces any earlier reflection, and blanks alone leave it empty.
Result<Json, std::string> tutor_save_reflection(store::HistoryStore* history, std::int64_t lesson_id,
                                                std::string_view text) {
  if (!history) return fail(std::string(tutor_text::kStoreUnavailable));
  auto stored = store::get_lesson_recap(*history, lesson_id);
  if (!stored) return fail(std::move(stored).error());
  // An absent value is not a store error: the lesson has no recap to write the reflection into.
  if (!*stored) return fail(std::string(tutor_text::kNoRecap));
  // A recap this program did not write gives way to one that carries the reflection alone.
  auto read = tutor::read_recap(**stored);
  tutor::Recap recap = read ? std::move(*read) : tutor::Recap{};
  recap.reflection = std::string(trim(text));
  auto saved = store::save_lesson_recap(*history, lesson_id, tutor::write_recap(recap), tutor_now_ms());
  if (!saved) return fail(std::move(saved).error());
  return Json(nullptr);
}

// A recap that is absent or cannot be read comes back as null and the turns are still returned; an
// absent store or a store error fails the whole call.
Result<Json, std::string> tutor_lesson_detail(store::HistoryStore* history, std::int64_t lesson_id) {
  if (!history) return fail(std::string(tutor_text::kNoStore));
  auto stored = store::get_lesson_recap(*history, lesson_id);
  if (!stored) return fail(std::move(stored).error());
  Json recap(nullptr);
  if (*stored) {
    if (auto read = tutor::read_recap(**stored)) recap = tutor::recap_json(*read);
  }
  auto rows = store::list_lesson_turns(*history, lesson_id);
  if (!rows) return fail(std::move(rows).error());
  Json turns = Json::array();
  for (auto& row : *rows) turns.push_back(tutor::chat_turn_json({std::move(row.role), std::move(row.text)}));
  Json out = Json::object();
  out["recap"] = std::move(recap);
  out["turns"] = std::move(turns);
  return out;
}

// Each store read stands alone: one that fails leaves its own part at the default and the others
// still count. Recap texts that do not parse are skipped.
Json tutor_progress(store::HistoryStore* history, const std::optional<std::string>& target_arg) {
  tutor::LearnerMemory memory;
  std::vector<std::int64_t> dates;
  if (history) {
    const std::string target = target_arg.value_or("en");
    std::vector<tutor::Recap> recaps;
    if (auto texts = store::recent_recaps(*history, kRecapsForProgress, target)) {
      for (const auto& text : *texts)
        if (auto recap = tutor::parse_recap(text)) recaps.push_back(std::move(*recap));
    }
    auto count = store::count_lessons(*history, target);
    // A failed count, or one of 0 or less, becomes 0. Without the test, -1 would turn into
    // 4294967295 in the cast.
    const std::uint32_t done = count && *count > 0 ? static_cast<std::uint32_t>(*count) : 0;
    memory = tutor::build_learner_memory(recaps, done);
    if (auto starts = store::lesson_start_times(*history, kDatesForProgress, target)) dates = std::move(*starts);
  }
  Json out = Json::object();
  out["lessons_done"] = memory.lessons_done;
  out["recent_corrections"] = memory.recent_corrections;
  out["recent_vocab"] = memory.recent_vocab;
  out["lesson_dates"] = dates;
  return out;
}

}  // namespace tavro::app
