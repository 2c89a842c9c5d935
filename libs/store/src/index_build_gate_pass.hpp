#pragma once
#include <cstdint>
#include <stop_token>

namespace tavro::store {

// Passes the gate a test may have set (index_build_gate.hpp); returns at once when none is set.
void pass_index_build_gate(std::int64_t steps, std::stop_token stop);

}  // namespace tavro::store
