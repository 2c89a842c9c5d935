#pragma once
// A live lesson: the engine that plays the teacher, the start with its opening line, the
// learner's turns as the lesson clock moves through its stages, the end with the assessment
// and its recap, and questions about the lesson that ended last.
#include <optional>
#include <string>
#include <string_view>

#include "tavro/app/tutor_state.hpp"
#include "tavro/cloud/expired_session.hpp"
#include "tavro/core/json.hpp"

namespace tavro::store {
class HistoryStore;
}

namespace tavro::app {

// The program's engine for a provider id: "cloud" is the cloud tutor with the stored session
// token (signed out, it answers the expired-session text and brings the account tab
// forward); every other id names the local engine, which this system does not have.
EngineResult make_tutor_engine(std::string_view provider, const std::string& api_base,
                               const cloud::ShowAccountTab& show_account_tab);
// The state's factory when it has one, else make_tutor_engine.
EngineResult choose_tutor_engine(TutorState& tutor, std::string_view provider,
                                 const cloud::ShowAccountTab& show_account_tab);

struct LessonStartArgs {
  std::string mood_id;
  std::optional<std::string> theme_id;
  std::string mode;
  std::string level;
  std::string l1;
  std::optional<std::string> target_lang;
  std::optional<std::string> name;
  std::optional<std::string> interests;
  std::optional<std::string> provider;
  std::optional<std::string> scenario;
};

// {"lesson_id","opening"}; lesson_id is 0 without a history store.
Result<Json, std::string> tutor_start_lesson(TutorState& tutor, store::HistoryStore* history,
                                             const LessonStartArgs& args,
                                             const cloud::ShowAccountTab& show_account_tab = {});
// The teacher's reply as a JSON string.
Result<Json, std::string> tutor_send_text(TutorState& tutor, store::HistoryStore* history, std::string_view text);
// The recap as a JSON object (the empty recap when the assessment fails).
Result<Json, std::string> tutor_end_lesson(TutorState& tutor, store::HistoryStore* history);
// The teacher's answer about the last ended lesson, as a JSON string.
Result<Json, std::string> tutor_ask(TutorState& tutor, std::string_view question);

}  // namespace tavro::app
