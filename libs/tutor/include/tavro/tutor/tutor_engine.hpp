#pragma once
// The one interface through which the tutor reaches the language model that plays the teacher.
#include <span>
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"
#include "tavro/tutor/lesson_config.hpp"
#include "tavro/tutor/lesson_session.hpp"

namespace tavro::tutor {

// What failed, as "request: …", "HTTP …" or "decode: …".
struct TutorError {
  std::string message;

  // The form the tutor's commands report.
  std::string display() const { return "tutor backend error: " + message; }
};

class TutorEngine {
 public:
  virtual ~TutorEngine() = default;

  // The tutor's next line for a lesson at the configuration's stage, given every turn so far.
  virtual Result<std::string, TutorError> chat(const LessonConfig& config, std::span<const Turn> turns) const = 0;
  // The model's answer to a finished system text, unread.
  virtual Result<std::string, TutorError> complete_json(std::string_view system) const = 0;
  virtual std::string_view name() const = 0;

  Result<std::string, TutorError> chat(const LessonSession& session) const {
    return chat(session.config(), session.history());
  }
};

// The lesson prompt followed by the current-stage section, as every conversation turn sends it.
std::string chat_system_text(const LessonConfig& config);

}  // namespace tavro::tutor
