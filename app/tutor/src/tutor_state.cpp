/*
 * Keeps the one tutor state, built at the first call and shared by all callers, and reads the wall
 * clock.
 */
#include "tavro/app/tutor_state.hpp"

namespace tavro::app {

TutorState& tutor_state() {
  static TutorState state;
  return state;
}

std::int64_t tutor_now_ms() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : ms;
}

}  // namespace tavro::app
