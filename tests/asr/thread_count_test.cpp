/*
 * Checks the recogniser's thread count for known, unknown and extreme processor counts.
 */
#include <gtest/gtest.h>

#include "tavro/asr/thread_count.hpp"

namespace tavro::asr {
namespace {

TEST(WhisperThreads, LeavesOneProcessorAndStaysBetweenFourAndEight) {
  struct Case {
    std::optional<unsigned> n;
    // 6 processors give 5 threads; 2 would give 1, raised to 4.
    int threads;
  } cases[] = {{std::nullopt, 4}, {1, 4}, {2, 4}, {5, 4}, {6, 5}, {8, 7}, {9, 8}, {12, 8}, {64, 8}};
  for (const auto& k : cases) EXPECT_EQ(whisper_threads_for(k.n), k.threads) << k.n.value_or(0);
  EXPECT_GE(whisper_threads(), 4);
  EXPECT_LE(whisper_threads(), 8);
}

}  // namespace
}  // namespace tavro::asr
