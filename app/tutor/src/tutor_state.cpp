#include "tavro/app/tutor_state.hpp"

namespace tavro::app {

std::optional<DownloadClaims::Claim> DownloadClaims::claim(const std::filesystem::path& file) {
  // One spelling per file, so two ways of naming it cannot both write it.
  std::error_code ec;
  std::filesystem::path key = std::filesystem::absolute(file, ec).lexically_normal();
  if (ec) key = file.lexically_normal();
  std::lock_guard lock(mutex_);
  if (!running_.insert(key).second) return std::nullopt;
  return std::optional<Claim>(std::in_place, this, std::move(key));
}

void DownloadClaims::release(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  running_.erase(file);
}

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
