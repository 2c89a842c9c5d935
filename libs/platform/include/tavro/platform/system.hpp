#pragma once
#include <cstdint>
#include <string>

#include "tavro/core/result.hpp"

namespace tavro {

// Total physical memory in bytes (0 when the system will not say).
std::uint64_t total_memory_bytes();

// Opens an address with the desktop's handler (xdg-open), spawned directly without a shell
// so nothing in the address is ever interpreted. Does not wait for the handler.
Status<> open_url(const std::string& url);

}  // namespace tavro
