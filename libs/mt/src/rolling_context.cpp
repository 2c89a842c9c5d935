/*
 * Keeps the latest translations, each cut to kMaxChars code points, dropping the oldest beyond
 * kMaxEntries.
 */
#include "tavro/mt/rolling_context.hpp"

#include "tavro/core/unicode.hpp"

namespace tavro::mt {

void RollingContext::push(std::string_view translation) {
  entries_.emplace_back(take_code_points(translation, kMaxChars));
  while (entries_.size() > kMaxEntries) entries_.pop_front();
}

}  // namespace tavro::mt
