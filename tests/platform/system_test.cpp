/*
 * Checks that the reported total memory lies strictly between 256 MiB and 1 PiB.
 */
#include "tavro/platform/system.hpp"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(System, TotalMemoryIsPlausible) {
  auto bytes = total_memory_bytes();
  EXPECT_GT(bytes, 256ull << 20);
  EXPECT_LT(bytes, 1ull << 50);
}

}  // namespace
}  // namespace tavro
