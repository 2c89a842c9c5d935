/*
 * Builds the chat's system text: the lesson's base prompt, then a section with the current stage's
 * name and directive.
 */
#include "tavro/tutor/tutor_engine.hpp"

#include "tavro/tutor/system_prompt.hpp"

namespace tavro::tutor {

std::string chat_system_text(const LessonConfig& config) {
  std::string s = build_system_prompt(config);
  s += "\n\n# CURRENT STAGE\nCurrent stage: ";
  s += stage_name(config.stage);
  s += " \xe2\x80\x94 ";
  s += stage_directive(config.stage);
  return s;
}

}  // namespace tavro::tutor
