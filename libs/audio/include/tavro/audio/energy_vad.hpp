#pragma once
// Energy-based speech detector over 20 ms chunks.
#include <cstdint>

#include "tavro/audio/audio_chunk.hpp"

namespace tavro::audio {

struct VadConfig {
  float threshold = 300.0f;  // rms in 16-bit sample units; louder than this is speech
  std::uint32_t min_speech_frames = 3;
  std::uint32_t end_silence_ms = 700;
};

enum class VadEvent { Nothing, SpeechStarted, SpeechEnded };

class EnergyVad {
 public:
  explicit EnergyVad(const VadConfig& config);

  VadEvent process(const AudioChunk& chunk);

  bool speaking() const { return speaking_; }

 private:
  VadConfig config_;
  std::uint32_t end_frames_;
  std::uint32_t speech_run_ = 0;
  std::uint32_t silence_run_ = 0;
  bool speaking_ = false;
};

// Root mean square of the samples (0 for none).
float chunk_rms(const AudioChunk& chunk);

}  // namespace tavro::audio
