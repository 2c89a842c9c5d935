/*
 * Keeps one process-wide callback behind a mutex; the background index build passes it before each
 * step, handing over the step count and its stop token.
 */
#include "tavro/store/index_build_gate.hpp"

#include <mutex>
#include <utility>

#include "index_build_gate_pass.hpp"

namespace tavro::store {
namespace {

std::mutex gate_mutex;
std::function<void(std::int64_t, std::stop_token)> current_gate;

}  // namespace

void set_index_build_gate(std::function<void(std::int64_t steps, std::stop_token)> gate) {
  std::lock_guard lock(gate_mutex);
  current_gate = std::move(gate);
}

void pass_index_build_gate(std::int64_t steps, std::stop_token stop) {
  std::function<void(std::int64_t, std::stop_token)> gate;
  {
    std::lock_guard lock(gate_mutex);
    // Copied out so the gate runs unlocked: one that blocks does not hold up set_index_build_gate.
    gate = current_gate;
  }
  if (gate) gate(steps, std::move(stop));
}

}  // namespace tavro::store
