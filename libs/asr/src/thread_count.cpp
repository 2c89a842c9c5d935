#include "tavro/asr/thread_count.hpp"

#include <sched.h>

#include <algorithm>

namespace tavro::asr {

int whisper_threads_for(std::optional<unsigned> n) {
  if (!n) return 4;
  const int left_over = static_cast<int>(*n) - 1;
  return std::min(std::max(left_over, 4), 8);
}

int whisper_threads() {
  // The affinity mask, not the machine's count: a process confined to some processors
  // must not start more threads than it may run.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return whisper_threads_for(std::nullopt);
  const int n = CPU_COUNT(&set);
  if (n <= 0) return whisper_threads_for(std::nullopt);
  return whisper_threads_for(static_cast<unsigned>(n));
}

}  // namespace tavro::asr
