#pragma once
// The translations a caption run has produced so far, as the context of the next request:
// the last three, each cut to its first 180 characters (Unicode scalar values).
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::mt {

class RollingContext {
 public:
  static constexpr std::size_t kMaxEntries = 3;
  static constexpr std::size_t kMaxChars = 180;

  void push(std::string_view translation);
  // Oldest first.
  std::vector<std::string> entries() const { return {entries_.begin(), entries_.end()}; }
  void clear() { entries_.clear(); }

 private:
  std::deque<std::string> entries_;
};

}  // namespace tavro::mt
