#pragma once
// What the voice worker needs of a synthesiser: a sentence in, mono 24 kHz samples out.
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/result.hpp"

namespace tavro::tutor_voice {

inline constexpr unsigned kVoiceSampleRate = 24000;

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  // Empty samples without an error when the text has nothing to say.
  virtual Result<std::vector<float>> synthesize(std::string_view text, std::string_view voice, float speed,
                                                std::string_view lang) = 0;
};

}  // namespace tavro::tutor_voice
