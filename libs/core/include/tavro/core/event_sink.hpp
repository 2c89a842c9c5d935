#pragma once
// Where the engine's events go: the shell forwards them to every page; tests record them.
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavro/core/json.hpp"

namespace tavro {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Delivery failures are the sink's business: emitting never reports an error.
  virtual void emit(std::string_view name, const Json& payload) = 0;
};

// Keeps every event in order; thread-safe.
class RecordingSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    Json payload;
  };
  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e.name);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace tavro
