#pragma once
#include <cstdint>
#include <string_view>

namespace tavro::audio {

// Where captured audio comes from: what the computer plays (the default sink's monitor) or
// the default microphone.
enum class AudioSource : std::uint8_t {
  SystemOutput = 0,
  Microphone = 1,
};

// "mic" selects the microphone; any other text the system output.
AudioSource audio_source_from_config(std::string_view source);

}  // namespace tavro::audio
