#pragma once
// The placement interview between commands: the start asks the first question, each answer
// is rated and either the next question or the level comes back.
#include <optional>
#include <string>
#include <string_view>

#include "tavro/app/tutor_state.hpp"
#include "tavro/cloud/expired_session.hpp"
#include "tavro/core/json.hpp"

namespace tavro::app {

// {"done","question","asked","total","level","confidence"}. The interview is the cloud
// teacher's (no local one runs here): signed out, the start answers the expired-session text and
// calls show_account_tab.
Result<Json, std::string> tutor_placement_start(TutorState& tutor, const std::optional<std::string>& target,
                                                const cloud::ShowAccountTab& show_account_tab = {});
Result<Json, std::string> tutor_placement_answer(TutorState& tutor, std::string_view answer);

}  // namespace tavro::app
