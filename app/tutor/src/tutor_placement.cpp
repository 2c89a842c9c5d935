/*
 * Conducts the placement interview: each answer is rated, and the ratings lead to the next
 * question or the final level. The session in the placement slot keeps the engine, the progress
 * and the last question and task, because the next answer is rated against them. A start builds
 * its session aside and fills the slot once the first question is there. Answers then work on the
 * slot under its lock until the interview ends and empties it.
 */
#include "tavro/app/tutor_placement.hpp"

#include "tavro/app/tutor_lessons.hpp"
#include "tavro/app/tutor_texts.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/tutor/catalog.hpp"
#include "tavro/tutor/system_prompt.hpp"

namespace tavro::app {
namespace {

// Only reported to the page as "total"; placement_next_task decides when the interview ends.
constexpr int kMostQuestions = 6;
constexpr int kRatingAttempts = 2;
constexpr const char* kConfidence[] = {"baixa", "média", "alta"};

// asked is the number of the question being put, counted from 1. The closing step carries 0 and no
// question; the others carry no level or confidence.
Json step(bool done, std::string question, int asked, std::string level, std::string confidence) {
  Json out = Json::object();
  out["done"] = done;
  out["question"] = std::move(question);
  out["asked"] = asked;
  out["total"] = kMostQuestions;
  out["level"] = std::move(level);
  out["confidence"] = std::move(confidence);
  return out;
}

// The next question of the interview, nullopt when it is over, or the engine's error text.
Result<std::optional<std::string>, std::string> next_question(PlacementSession& s) {
  auto task = tutor::placement_next_task(s.placement);
  // The end of the interview is a success holding nullopt, so callers test the result first and
  // the optional inside it second.
  if (!task) return std::optional<std::string>();
  const std::string prompt =
      tutor::interviewer_prompt(s.persona, tutor::language_name(s.target), task->task, task->topic);
  auto reply = s.engine->complete_json(prompt);
  if (!reply) return fail(reply.error().display());
  // Set only after the engine has answered, so a failed request leaves the previous question and
  // task in place.
  s.last_question = std::string(trim(*reply));
  s.last_task = std::string(task->task);
  return std::optional<std::string>(s.last_question);
}

}  // namespace

Result<Json, std::string> tutor_placement_start(TutorState& tutor, const std::optional<std::string>& target,
                                                const cloud::ShowAccountTab& show_account_tab) {
  auto engine = choose_tutor_engine(tutor, "cloud", show_account_tab);
  if (!engine) return fail(std::move(engine).error());
  PlacementSession session;
  session.target = target.value_or("en");
  auto warm = tutor::mood_by_id("warm");
  session.persona = warm ? warm->name : "Dozu";
  session.engine = std::move(*engine);

  // The first question is asked outside the slot's lock: an answer under way finishes first.
  auto question = next_question(session);
  if (!question) return fail(std::move(question).error());
  if (!*question) return fail(std::string(tutor_text::kEmptyPlacement));
  std::string first = std::move(**question);
  {
    // Until here an earlier interview stays in the slot, so a failed start does not disturb it.
    std::lock_guard lock(tutor.placement_mutex);
    tutor.placement = std::move(session);
  }
  return step(false, std::move(first), 1, "", "");
}

// The lock is held through the rating and the next question, so two answers cannot work on one
// interview at once.
Result<Json, std::string> tutor_placement_answer(TutorState& tutor, std::string_view answer) {
  std::lock_guard lock(tutor.placement_mutex);
  if (!tutor.placement) return fail(std::string(tutor_text::kNoPlacement));
  PlacementSession& s = *tutor.placement;

  const std::string prompt =
      tutor::examiner_prompt(tutor::language_name(s.target), s.last_task, s.last_question, answer);
  // A rating that cannot be had counts the answer at the level that was asked.
  tutor::CefrLevel rated = s.placement.asked_level;
  for (int attempt = 0; attempt < kRatingAttempts; ++attempt) {
    auto reply = s.engine->complete_json(prompt);
    // An engine error uses up an attempt just as a reply without a readable level does; the same
    // prompt goes out at most twice.
    if (!reply) continue;
    if (auto level = tutor::parse_examiner_level(*reply)) {
      rated = *level;
      break;
    }
  }
  // The rating goes in first because next_question picks its task from the placement. It stays
  // recorded even if asking then fails.
  tutor::placement_record(s.placement, rated);

  auto question = next_question(s);
  if (!question) return fail(std::move(question).error());
  // The question going out is one past the recorded answers: with one answer on record it is
  // number 2.
  if (*question) return step(false, std::move(**question), s.placement.answers + 1, "", "");

  const tutor::PlacementResult result = tutor::placement_result(s.placement);
  // This destroys what s refers to, so the result is taken before it.
  tutor.placement.reset();
  // Confidence 0, 1 or 2 picks its own word; 3 or more picks the last, as the table has three
  // entries.
  return step(true, "", 0, std::string(tutor::cefr_code(result.level)),
              kConfidence[result.confidence < 3 ? result.confidence : 2]);
}

}  // namespace tavro::app
