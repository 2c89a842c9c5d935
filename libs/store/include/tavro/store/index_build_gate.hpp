#pragma once
// A gate the background index build passes before each of its steps, off the store's mutex:
// tests use it to make writes overlap the build at known points, or to learn how far it got.
// The program sets none.
#include <cstdint>
#include <functional>
#include <stop_token>

namespace tavro::store {

// Called on the build's thread with the number of steps this build has committed so far; it
// may block, and must return once the token asks the build to stop. An empty gate removes it.
// Set it before the opening whose build it is to hold.
void set_index_build_gate(std::function<void(std::int64_t steps, std::stop_token)> gate);

}  // namespace tavro::store
