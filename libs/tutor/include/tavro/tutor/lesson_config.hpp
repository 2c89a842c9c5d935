#pragma once
// The description of one lesson: languages, persona, learner profile, theme or open
// conversation, the learner's specifics, the current stage and the CEFR level.
#include <optional>
#include <string>

#include "tavro/tutor/catalog.hpp"
#include "tavro/tutor/content.hpp"
#include "tavro/tutor/lesson_stage.hpp"

namespace tavro::tutor {

struct LessonConfig {
  std::string target_lang = "en";
  std::string l1;
  Mood mood;
  std::optional<std::string> learner_name;
  std::optional<std::string> interests;
  std::optional<Theme> theme;  // none: open conversation
  std::optional<std::string> scenario;
  LessonStage stage = LessonStage::Warmup;
  CefrLevel level = 2;
};

}  // namespace tavro::tutor
