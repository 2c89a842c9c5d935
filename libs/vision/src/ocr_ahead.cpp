#include "tavro/core/thread_name.hpp"
#include "tavro/vision/ocr_ahead.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tavro::vision {
namespace detail {

struct AheadSlot {
  std::mutex mutex;
  std::condition_variable started;
  bool done = false;
  bool abandoned = false;  // nobody will ask: the starting thread lets the engine go itself
  bool taken = false;      // a flow owns it: it never goes back to the selection
  std::optional<Result<OcrEnginePtr>> engine;
};

}  // namespace detail

namespace {

using detail::AheadSlot;

std::mutex g_mutex;
std::shared_ptr<AheadSlot> g_current;   // started ahead and not yet taken or dropped
std::weak_ptr<AheadSlot> g_last;        // the last one started, which may still be starting

// Marks the slot as unwanted; answers what it held, which the caller lets go outside any lock.
std::optional<Result<OcrEnginePtr>> abandon(AheadSlot& slot) {
  std::lock_guard lock(slot.mutex);
  slot.abandoned = true;
  return std::exchange(slot.engine, std::nullopt);
}

}  // namespace

OcrEngineAhead::~OcrEngineAhead() {
  if (slot_) (void)abandon(*slot_);
}

Result<OcrEnginePtr> OcrEngineAhead::get() {
  auto slot = std::exchange(slot_, nullptr);
  if (!slot) return fail(std::string("engine already taken"));
  std::unique_lock lock(slot->mutex);
  slot->started.wait(lock, [&] { return slot->done; });
  slot->abandoned = true;
  auto engine = std::exchange(slot->engine, std::nullopt);
  if (!engine) return fail(std::string("engine already taken"));
  return std::move(*engine);
}

void start_ocr_engine_ahead(OcrEngineStarter starter) {
  std::lock_guard lock(g_mutex);
  if (g_current) return;
  // A selection closed and opened again while its engine was still starting takes that one
  // back, so quick presses never start engines side by side.
  if (auto last = g_last.lock()) {
    std::lock_guard slot_lock(last->mutex);
    if (!last->done && !last->taken) {
      last->abandoned = false;
      g_current = std::move(last);
      return;
    }
  }
  auto slot = std::make_shared<AheadSlot>();
  try {
    std::thread([slot, starter = std::move(starter)] {
      name_this_thread("ocr-ahead");
      auto engine = starter ? starter() : start_ocr_engine();
      std::unique_lock slot_lock(slot->mutex);
      slot->done = true;
      if (!slot->abandoned) {
        slot->engine = std::move(engine);
        slot_lock.unlock();
        slot->started.notify_all();
      }
      // An abandoned engine goes here, with the lock released.
    }).detach();
  } catch (const std::system_error&) {
    return;  // no thread to spare: the flow starts its own
  }
  g_last = slot;
  g_current = std::move(slot);
}

void drop_ocr_engine_ahead() {
  std::shared_ptr<AheadSlot> slot;
  {
    std::lock_guard lock(g_mutex);
    slot = std::exchange(g_current, nullptr);
  }
  if (slot) (void)abandon(*slot);
}

OcrEngineAhead take_ocr_engine_ahead() {
  std::lock_guard lock(g_mutex);
  auto slot = std::exchange(g_current, nullptr);
  if (slot) {
    std::lock_guard slot_lock(slot->mutex);
    slot->taken = true;
  }
  return OcrEngineAhead(std::move(slot));
}

}  // namespace tavro::vision
