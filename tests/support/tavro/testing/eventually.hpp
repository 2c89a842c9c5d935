#pragma once
// Waits for a condition a test needs instead of for a time: polls until it holds. The limit
// only keeps a broken program from hanging the suite, so it is far beyond what the slowest
// machine needs.
#include <chrono>
#include <functional>
#include <thread>

namespace tavro::testing {

inline bool eventually(const std::function<bool()>& holds,
                       std::chrono::milliseconds limit = std::chrono::minutes(5)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tavro::testing
