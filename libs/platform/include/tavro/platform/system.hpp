#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tavro/core/result.hpp"

namespace tavro {

// Total physical memory in bytes (0 when the system will not say).
std::uint64_t total_memory_bytes();

// Starts a program found on the search path with the given arguments, directly (no shell),
// without waiting for it; the child is reaped in the background.
Status<> spawn_detached(const std::vector<std::string>& argv);

// Whether a program of that name is on the search path as spawn_detached would find it: an
// executable regular file in one of PATH's folders.
bool on_search_path(const std::string& program);

// Opens an address with the desktop's handler (xdg-open), spawned directly without a shell
// so nothing in the address is ever interpreted. Does not wait for the handler.
Status<> open_url(const std::string& url);

}  // namespace tavro
