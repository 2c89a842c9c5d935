#include "flow_turn.hpp"

#include <condition_variable>
#include <mutex>

#include "tavro/vision/flow.hpp"

namespace tavro::vision {
namespace detail {
namespace {

constexpr int kMaxReading = 2;
constexpr int kMaxTranslating = 2;

// Short waits only, so the window thread may take it (the shortcut's claim). Never held
// while anything waits for the windows.
std::mutex g_mutex;
std::condition_variable g_changed;
std::uint64_t g_newest = 0;  // number of the newest flow; 0 before the first
int g_running = 0;
int g_reading = 0;
bool g_capturing = false;
int g_translating = 0;
bool g_claimed = false;  // the repeat shortcut's claim

// Held from a flow's last check to the end of its card's show, and by a flow beginning, so
// no card of a replaced flow reaches the windows once a later flow has begun. Never taken on
// the window thread.
std::mutex g_card_mutex;

}  // namespace

FlowTurn::FlowTurn() {
  std::lock_guard card(g_card_mutex);
  std::lock_guard lock(g_mutex);
  number_ = ++g_newest;
  ++g_running;
  g_changed.notify_all();
}

FlowTurn::~FlowTurn() {
  std::lock_guard lock(g_mutex);
  if (reading_) --g_reading;
  if (capturing_) g_capturing = false;
  if (translating_) --g_translating;
  --g_running;
  g_changed.notify_all();
}

bool FlowTurn::current() const {
  std::lock_guard lock(g_mutex);
  return g_newest == number_;
}

bool FlowTurn::pause(std::chrono::milliseconds wait) {
  std::unique_lock lock(g_mutex);
  return !g_changed.wait_for(lock, wait, [&] { return g_newest != number_; });
}

// Every other reader has been replaced by this flow, so its recognition is being stopped.
bool FlowTurn::enter_reading() {
  std::unique_lock lock(g_mutex);
  g_changed.wait(lock, [&] { return g_newest != number_ || (!g_capturing && g_reading < kMaxReading); });
  if (g_newest != number_) return false;
  ++g_reading;
  g_capturing = reading_ = capturing_ = true;
  return true;
}

void FlowTurn::captured() {
  std::lock_guard lock(g_mutex);
  if (!capturing_) return;
  g_capturing = capturing_ = false;
  g_changed.notify_all();
}

void FlowTurn::leave_reading() {
  std::lock_guard lock(g_mutex);
  if (!reading_) return;
  --g_reading;
  reading_ = false;
  if (capturing_) g_capturing = capturing_ = false;
  g_changed.notify_all();
}

bool FlowTurn::enter_translating() {
  std::unique_lock lock(g_mutex);
  g_changed.wait(lock, [&] { return g_newest != number_ || g_translating < kMaxTranslating; });
  if (g_newest != number_) return false;
  ++g_translating;
  translating_ = true;
  return true;
}

void FlowTurn::leave_translating() {
  std::lock_guard lock(g_mutex);
  if (!translating_) return;
  --g_translating;
  translating_ = false;
  g_changed.notify_all();
}

bool FlowTurn::show_if_current(const std::function<void()>& show) {
  std::lock_guard card(g_card_mutex);
  if (!current()) return false;
  show();
  return true;
}

}  // namespace detail

std::optional<RegionFlowClaim> RegionFlowClaim::take() {
  std::lock_guard lock(detail::g_mutex);
  if (detail::g_claimed || detail::g_running > 0) return std::nullopt;
  detail::g_claimed = true;
  return RegionFlowClaim();
}

RegionFlowClaim& RegionFlowClaim::operator=(RegionFlowClaim&& other) noexcept {
  if (this != &other) {
    if (held_) {
      std::lock_guard lock(detail::g_mutex);
      detail::g_claimed = false;
    }
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

RegionFlowClaim::~RegionFlowClaim() {
  if (!held_) return;
  std::lock_guard lock(detail::g_mutex);
  detail::g_claimed = false;
}

}  // namespace tavro::vision
