#pragma once
// Turns a device's interleaved float frames (any rate, any channel count) into 20 ms chunks
// of 16 kHz mono signed 16-bit audio. The output does not depend on how the input was split
// into runs: every partial block and the interpolation position carry over between calls.
#include <cstdint>
#include <span>
#include <vector>

#include "tavro/audio/audio_chunk.hpp"

namespace tavro::audio {

class Normalizer {
 public:
  // A channel count of 0 is taken as 1.
  Normalizer(AudioSource source, std::uint32_t input_rate, unsigned channels);

  // Appends every chunk this run completes, in order, to `out`; keeps the rest pending.
  void process(std::span<const float> interleaved, std::vector<AudioChunk>& out);

 private:
  void resample();
  void emit_chunks(std::vector<AudioChunk>& out);

  AudioSource source_;
  std::uint32_t rate_;
  unsigned channels_;
  std::vector<float> pending_mono_;
  std::uint64_t position_ = 0;  // in 1/16,000ths of an input sample
  std::vector<std::int16_t> pending_out_;
  std::uint64_t next_seq_ = 0;
};

// The device float to 16-bit conversion: clamp to [-1, 1], scale by 32767, truncate toward
// zero. Full scale maps to +-32767.
std::int16_t float_to_s16(float v);

}  // namespace tavro::audio
