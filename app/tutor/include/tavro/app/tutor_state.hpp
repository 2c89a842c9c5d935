#pragma once
// What the tutor keeps between commands, process-wide: the lesson in progress, the last
// ended lesson (for questions about it) and the placement interview in progress. Each slot
// has its own lock and no command holds two.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavro/build_config.hpp"
#include "tavro/core/result.hpp"
#include "tavro/tutor/lesson_session.hpp"
#include "tavro/tutor/lesson_stage.hpp"
#include "tavro/tutor/placement.hpp"
#include "tavro/tutor/tutor_engine.hpp"
#include "tavro/tutor_voice/voice_files.hpp"

namespace tavro::app {

using EngineResult = Result<std::unique_ptr<tutor::TutorEngine>, std::string>;

struct ActiveLesson {
  std::optional<std::int64_t> lesson_id;  // absent without a history store
  tutor::LessonSession session;
  tutor::LessonClock clock;
  std::unique_ptr<tutor::TutorEngine> engine;
};

struct LastLesson {
  std::vector<tutor::Turn> turns;
  std::string theme_title;
  std::string l1;
  std::string target;
  tutor::CefrLevel level = 2;
  std::unique_ptr<tutor::TutorEngine> engine;
};

struct PlacementSession {
  tutor::Placement placement;
  std::string target;
  std::string persona;
  std::string last_question;
  std::string last_task;
  std::unique_ptr<tutor::TutorEngine> engine;
};

struct TutorState {
  // The tutor model's repository on the model hub (cloud::endpoints().hub_base); the cloud
  // tutor and the voice files are reached at cloud::endpoints() too.
  std::string tutor_repo = build::kTutorRepo;
  // The engine for a provider id; empty means the program's own choice (make_tutor_engine).
  std::function<EngineResult(std::string_view provider)> engine_factory;
  // The monotonic clock that moves a lesson through its stages.
  tutor::LessonClock::Now lesson_clock = [] { return std::chrono::steady_clock::now(); };

  std::mutex active_mutex;
  std::optional<ActiveLesson> active;

  std::mutex last_mutex;
  std::optional<LastLesson> last;

  std::mutex placement_mutex;
  std::optional<PlacementSession> placement;

};

// The program's one tutor state.
TutorState& tutor_state();

// Wall-clock milliseconds since the epoch, 0 before it.
std::int64_t tutor_now_ms();

}  // namespace tavro::app
