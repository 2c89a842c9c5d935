/*
 * Turns the loudness of successive chunks into speech start and end events. A run of loud chunks
 * starts speech and a run of quiet ones ends it; one chunk of the other kind restarts the count,
 * so chunks must arrive in order.
 */
#include "tavro/audio/energy_vad.hpp"

#include <algorithm>
#include <cmath>

namespace tavro::audio {

float chunk_rms(const AudioChunk& chunk) {
  if (chunk.samples.empty()) return 0.0f;
  double sum = 0.0;
  for (std::int16_t s : chunk.samples) sum += static_cast<double>(s) * static_cast<double>(s);
  return static_cast<float>(std::sqrt(sum / static_cast<double>(chunk.samples.size())));
}

// A chunk lasts 20 ms, so 700 ms of silence becomes 35 chunks; anything under 20 ms still needs
// one.
EnergyVad::EnergyVad(const VadConfig& config)
    : config_(config), end_frames_(std::max<std::uint32_t>(config.end_silence_ms / 20, 1)) {}

VadEvent EnergyVad::process(const AudioChunk& chunk) {
  const bool loud = chunk_rms(chunk) > config_.threshold;
  if (!speaking_) {
    if (!loud) {
      speech_run_ = 0;
      return VadEvent::Nothing;
    }
    ++speech_run_;
    if (speech_run_ >= config_.min_speech_frames) {
      speaking_ = true;
      silence_run_ = 0;
      return VadEvent::SpeechStarted;
    }
    return VadEvent::Nothing;
  }
  if (loud) {
    silence_run_ = 0;
    return VadEvent::Nothing;
  }
  ++silence_run_;
  if (silence_run_ >= end_frames_) {
    speaking_ = false;
    speech_run_ = 0;
    return VadEvent::SpeechEnded;
  }
  return VadEvent::Nothing;
}

}  // namespace tavro::audio
