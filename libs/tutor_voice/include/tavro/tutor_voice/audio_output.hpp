#pragma once
// Sound out for the tutor's voice: an output device on which independent playbacks of mono
// float samples start at once and play in the background until they end or are stopped.
#include <memory>
#include <vector>

#include "tavro/core/result.hpp"

namespace tavro::tutor_voice {

class Playback {
 public:
  virtual ~Playback() = default;  // destroying a playback stops it
  // Ends the sound at once; later calls do nothing.
  virtual void stop() = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Starts playing `samples` (mono, `rate` per second) and returns without waiting for the end.
  virtual Result<std::unique_ptr<Playback>> play(std::vector<float> samples, unsigned rate) = 0;
};

// The sound server's default output (PulseAudio, or PipeWire through its PulseAudio service).
Result<std::unique_ptr<AudioOutput>> open_default_output();

}  // namespace tavro::tutor_voice
