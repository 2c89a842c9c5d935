#pragma once
// How many threads a transcription uses: one processor is left to the rest of the program,
// and the count stays between 4 and 8.
#include <optional>

namespace tavro::asr {

// n is the number of processors the process may run on, nullopt when it cannot be read.
int whisper_threads_for(std::optional<unsigned> n);
// The same, for this process now.
int whisper_threads();

}  // namespace tavro::asr
