// The runners' promise to whoever waits for them: when the wait ends, the task is over,
// including what it held. A download's claim rides in a task's captures; if it were let go
// only after the wait ended, the next download asked for at once would be refused.
#include "tavro/commands/task_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace tavro::commands {
namespace {

// Takes its time to let go, as a claim that removes a file might.
struct SlowRelease {
  std::atomic<bool>& released;
  ~SlowRelease() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    released = true;
  }
};

TEST(Runners, WhatATaskHoldsIsReleasedWhenTheWaitForItEnds) {
  {
    std::atomic<bool> released{false};
    TaskRunner tasks;
    auto held = std::make_shared<SlowRelease>(released);
    ASSERT_TRUE(tasks.spawn([held] {}));
    held.reset();
    tasks.wait_idle();
    EXPECT_TRUE(released) << "task thread";
  }
  {
    std::atomic<bool> released{false};
    SerialRunner serial;
    auto held = std::make_shared<SlowRelease>(released);
    serial.post([held] {});
    held.reset();
    serial.wait_idle();
    EXPECT_TRUE(released) << "serial thread";
  }
}

}  // namespace
}  // namespace tavro::commands
