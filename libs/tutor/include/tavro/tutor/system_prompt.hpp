#pragma once
// The instruction text a conversation lesson gives the cloud model: persona, learner,
// teaching rules, guardrails, style, scenario and sample exchanges.
#include <string>
#include <string_view>

#include "tavro/tutor/lesson_config.hpp"

namespace tavro::tutor {

// The lesson prompt; the current stage is not part of it (the engine appends that).
std::string build_system_prompt(const LessonConfig& config);

// English name of the seven known codes ("pt-BR" and "pt-br" included), else the code itself.
std::string_view language_name(std::string_view code);

}  // namespace tavro::tutor
