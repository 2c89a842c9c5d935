#pragma once
// whisper.cpp and ggml write their log to the console unless told otherwise; the program
// sends it to its own diagnostics as "[whisper] ..." lines instead.
#include <string>

namespace tavro::asr {

// Installs both library hooks; later calls do nothing.
void install_whisper_log_hooks();

// The libraries report why a load failed only through their log, on the calling thread; this
// answers (and forgets) the last error line logged on this thread, empty when there is none.
std::string take_last_whisper_error();

}  // namespace tavro::asr
