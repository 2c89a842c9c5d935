/*
 * Runs a lesson from its opening line to its recap and answers questions about it afterwards.
 * Starting gets an engine and an opening, then fills the active slot; each learner text goes
 * through that lesson's session and engine. Ending empties the active slot, asks the engine for a
 * recap and leaves the turns and the engine in the last-lesson slot, where questions use them.
 * Without a history store the lesson runs unrecorded.
 */
#include "tavro/app/tutor_lessons.hpp"

#include "tavro/app/tutor_texts.hpp"
#include "tavro/cloud/endpoints.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/store/lessons.hpp"
#include "tavro/tutor/assessment.hpp"
#include "tavro/tutor/catalog.hpp"
#include "tavro/tutor/cloud_tutor.hpp"
#include "tavro/tutor_voice/voice_worker.hpp"

namespace tavro::app {
namespace {

// One lesson length in two units: 900 s / 60 = 15 min. The first goes to the session and decides
// its stages, the second is only written to the lesson's row, so they have to change together.
constexpr std::uint32_t kLessonBudgetSecs = 900;
constexpr std::int64_t kLessonMinutes = 15;

std::string_view role_name(tutor::TurnRole role) { return role == tutor::TurnRole::Tutor ? "tutor" : "learner"; }

// Turns are kept even when the store refuses them: the lesson goes on without its record.
void store_turn(store::HistoryStore* history, const std::optional<std::int64_t>& lesson_id, tutor::TurnRole role,
                std::string_view text, std::string stage, std::int64_t ts) {
  // A lesson started without a store has no id, so its turns are skipped even if a later call
  // brings a store.
  if (!history || !lesson_id) return;
  (void)store::append_lesson_turn(*history, *lesson_id, role_name(role), text, std::move(stage), ts);
}

}  // namespace

// Any provider but "cloud" is refused before the session token is read. The token is an optional
// inside a result: a failed load gives its own error, while an absent or empty token gives the
// text of expire_session.
EngineResult make_tutor_engine(std::string_view provider, const std::string& api_base,
                               const cloud::ShowAccountTab& show_account_tab) {
  if (provider != "cloud") return fail(std::string(tutor_text::kLocalUnavailable));
  auto token = cloud::load_session_token();
  if (!token) return fail(std::move(token).error());
  // Signed out: the cloud would refuse every turn, so the user is sent to sign in instead.
  if (!*token || (*token)->empty()) return fail(cloud::expire_session(show_account_tab));
  return std::unique_ptr<tutor::TutorEngine>(std::make_unique<tutor::CloudTutor>(std::move(**token), api_base));
}

// A factory set in the state replaces the whole choice, the sign-in check included.
EngineResult choose_tutor_engine(TutorState& tutor, std::string_view provider,
                                 const cloud::ShowAccountTab& show_account_tab) {
  if (tutor.engine_factory) return tutor.engine_factory(provider);
  return make_tutor_engine(provider, cloud::endpoints().api_base, show_account_tab);
}

// Whatever returns an error does so before the active slot is touched, so a failed start leaves
// the lesson in progress as it was. A successful one replaces that lesson without making a recap
// of it.
Result<Json, std::string> tutor_start_lesson(TutorState& tutor, store::HistoryStore* history,
                                             const LessonStartArgs& args,
                                             const cloud::ShowAccountTab& show_account_tab) {
  auto mood = tutor::mood_by_id(args.mood_id);
  if (!mood) return fail(std::string(tutor_text::kUnknownMood));
  std::optional<tutor::Theme> theme;
  if (args.theme_id) theme = tutor::theme_by_id(*args.theme_id);
  const tutor::CefrLevel level = tutor::parse_cefr_level(args.level).value_or(2);
  // A start without a provider means "local", which make_tutor_engine refuses; unless a factory is
  // set, the caller has to name "cloud".
  const std::string provider = args.provider.value_or("local");
  const std::string target = args.target_lang.value_or("en");

  tutor::LessonConfig config;
  config.target_lang = target;
  config.l1 = args.l1;
  config.mood = std::move(*mood);
  config.learner_name = args.name;
  config.interests = args.interests;
  config.theme = std::move(theme);
  config.scenario = args.scenario;
  config.stage = tutor::LessonStage::Warmup;
  config.level = level;
  // config is moved away here, so the store row below is filled from args and the local copies of
  // target and level.
  tutor::LessonSession session(std::move(config), kLessonBudgetSecs);

  auto engine = choose_tutor_engine(tutor, provider, show_account_tab);
  if (!engine) return fail(std::move(engine).error());
  auto opening = (*engine)->chat(session);
  if (!opening) return fail(opening.error().display());
  // The engine is handed only the session at each turn, so the opening must be in it for later
  // replies to follow on from it.
  session.push({tutor::TurnRole::Tutor, *opening});

  std::optional<std::int64_t> lesson_id;
  // The row is written only once the opening is there, so an engine failure leaves no lesson
  // record behind.
  if (history) {
    const std::int64_t now = tutor_now_ms();
    store::NewLesson row;
    row.started_at = now;
    row.target_lang = target;
    row.l1 = args.l1;
    row.cefr_level = std::string(tutor::cefr_code(level));
    row.mood_id = args.mood_id;
    row.theme_id = args.theme_id;
    row.mode = args.mode;
    row.duration_target_min = kLessonMinutes;
    row.provider = provider;
    auto id = store::start_lesson(*history, row);
    // Unlike a turn that cannot be stored, a lesson row that cannot be written fails the start.
    if (!id) return fail(std::move(id).error());
    lesson_id = *id;
    // The opening's stage is written in lower case, unlike the later turns'.
    store_turn(history, lesson_id, tutor::TurnRole::Tutor, *opening, "warmup", now);
  }

  {
    // The lock covers only the replacement, not the request for the opening, so texts sent
    // meanwhile still reach the earlier lesson.
    std::lock_guard lock(tutor.active_mutex);
    tutor.active.reset();
    tutor.active.emplace(ActiveLesson{lesson_id, std::move(session), tutor::LessonClock(tutor.lesson_clock),
                                      std::move(*engine)});
  }
  Json out = Json::object();
  // 0 tells the page that the lesson has no stored row.
  out["lesson_id"] = lesson_id.value_or(0);
  out["opening"] = std::move(*opening);
  return out;
}

// The engine reads the learner's text from the session, so it is pushed, and the stage set, before
// the request. Both turns of the exchange are stored under that one stage, even if the clock
// passes into the next while the engine answers.
Result<Json, std::string> tutor_send_text(TutorState& tutor, store::HistoryStore* history, std::string_view text) {
  // Held across the engine's request, so turns of one lesson never interleave.
  std::lock_guard lock(tutor.active_mutex);
  if (!tutor.active) return fail(std::string(tutor_text::kNoActiveLesson));
  ActiveLesson& lesson = *tutor.active;
  lesson.session.push({tutor::TurnRole::Learner, std::string(text)});
  const tutor::LessonStage stage = lesson.clock.stage(lesson.session.budget_secs());
  lesson.session.set_stage(stage);
  const std::string stage_text(tutor::stage_name(stage));
  store_turn(history, lesson.lesson_id, tutor::TurnRole::Learner, text, stage_text, tutor_now_ms());

  auto reply = lesson.engine->chat(lesson.session);
  // By now the learner's turn is in the session and has been offered to the store; a failure
  // leaves out only the tutor's turn.
  if (!reply) return fail(reply.error().display());
  lesson.session.push({tutor::TurnRole::Tutor, *reply});
  store_turn(history, lesson.lesson_id, tutor::TurnRole::Tutor, *reply, stage_text, tutor_now_ms());
  return Json(std::move(*reply));
}

// Fails only when no lesson is active. An engine error reaches parse_recap as an empty text, an
// answer that does not parse gives a default recap, and store errors are dropped.
Result<Json, std::string> tutor_end_lesson(TutorState& tutor, store::HistoryStore* history) {
  tutor_voice::stop_speaking();
  std::optional<ActiveLesson> taken;
  {
    // The lesson is swapped out under the lock and worked on after it, so the recap request holds
    // up no other command and a second end finds the slot empty.
    std::lock_guard lock(tutor.active_mutex);
    taken.swap(tutor.active);
  }
  if (!taken) return fail(std::string(tutor_text::kNoActiveLesson));
  ActiveLesson& lesson = *taken;
  const tutor::LessonConfig& config = lesson.session.config();
  const std::string theme_title = config.theme ? config.theme->title : std::string(tutor_text::kOpenConversation);
  // The history is a view into the session, which ends with this call, so the turns are copied for
  // the last-lesson slot.
  const auto history_span = lesson.session.history();
  std::vector<tutor::Turn> turns(history_span.begin(), history_span.end());

  const std::string prompt = tutor::assessor_prompt(theme_title, config.level, config.l1, config.target_lang, turns);
  auto answer = lesson.engine->complete_json(prompt);
  auto parsed = tutor::parse_recap(answer ? *answer : std::string());
  const tutor::Recap recap = parsed ? std::move(*parsed) : tutor::Recap{};

  if (history && lesson.lesson_id) {
    const std::int64_t now = tutor_now_ms();
    (void)store::save_lesson_recap(*history, *lesson.lesson_id, tutor::write_recap(recap), now);
    (void)store::end_lesson(*history, *lesson.lesson_id, now, "completed", recap.success_met);
  }

  {
    // The engine moves along with the turns, so later questions go to the one that gave the
    // lesson. config still refers into taken here, which lives until the return.
    std::lock_guard lock(tutor.last_mutex);
    tutor.last.reset();
    tutor.last.emplace(LastLesson{std::move(turns), theme_title, config.l1, config.target_lang, config.level,
                                  std::move(lesson.engine)});
  }
  return tutor::recap_json(recap);
}

// Puts the question and the kept turns into one prompt. Neither question nor answer joins those
// turns, so each prompt is built from the lesson alone. The lock is held during the request, so a
// lesson that ends meanwhile waits before taking the slot.
Result<Json, std::string> tutor_ask(TutorState& tutor, std::string_view question) {
  std::lock_guard lock(tutor.last_mutex);
  if (!tutor.last) return fail(std::string(tutor_text::kNoRecentLesson));
  const LastLesson& last = *tutor.last;
  auto answer = last.engine->complete_json(
      tutor::qa_prompt(last.theme_title, last.level, last.l1, last.target, last.turns, question));
  if (!answer) return fail(answer.error().display());
  return Json(std::move(*answer));
}

}  // namespace tavro::app
