#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tavro/audio/audio_source.hpp"

namespace tavro::audio {

inline constexpr std::uint32_t kTargetRate = 16000;
inline constexpr std::size_t kChunkSamples = 320;  // 20 ms at kTargetRate

// 20 ms of normalised audio: mono, 16 kHz, signed 16-bit. Moved, never shared, from the
// capture thread to its consumer.
struct AudioChunk {
  std::vector<std::int16_t> samples;                 // exactly kChunkSamples
  std::chrono::steady_clock::time_point captured_at;  // when the normaliser cut it
  std::uint64_t seq = 0;                              // counts from 0 within one capture
  AudioSource source = AudioSource::SystemOutput;
};

}  // namespace tavro::audio
