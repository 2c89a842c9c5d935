#pragma once
// The tutor's voice as the commands see it. This build has no voice engine: speaking does
// nothing and always succeeds, and the voice counts as installed only when its three files
// are in place.
#include <filesystem>
#include <string_view>

#include "tavro/core/json.hpp"

namespace tavro::app {

// Stops whatever the tutor is saying.
void tutor_stop_speaking();
// Speaks the text with the persona's voice for the target language; always null.
Json tutor_speak(std::string_view text, std::string_view mood_id, std::string_view target_lang);

// The "kokoro" folder of the data folder.
std::filesystem::path kokoro_dir();
// Whether the speech model of this machine's variant, the voices and the configuration are
// all there.
bool tutor_voice_ready();

}  // namespace tavro::app
