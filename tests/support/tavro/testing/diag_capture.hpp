#pragma once
// Collects the diagnostic lines written during a scope (from any thread) instead of
// letting them reach stderr.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/diag.hpp"

namespace tavro::testing {

class DiagCapture {
 public:
  DiagCapture() {
    set_diag_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~DiagCapture() { set_diag_sink({}); }
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Some line holds `part`.
  bool has(std::string_view part) const {
    for (const auto& l : lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // Every line joined with newlines, for "nothing mentions X" checks.
  std::string text() const {
    std::string out;
    for (const auto& l : lines()) out += l + "\n";
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tavro::testing
