/*
 * Only the exact text "mic" selects the microphone; anything else means system output.
 */
#include "tavro/audio/audio_source.hpp"

namespace tavro::audio {

AudioSource audio_source_from_config(std::string_view source) {
  return source == "mic" ? AudioSource::Microphone : AudioSource::SystemOutput;
}

}  // namespace tavro::audio
