#pragma once
// Names the calling thread as the system shows it (top -H, /proc/PID/task/*/comm), so a
// breakdown of where the program spends tells its threads apart. Names past 15 bytes are cut.
#include <string_view>

namespace tavro {

void name_this_thread(std::string_view name);

}  // namespace tavro
