#pragma once
// Audio capture: one thread per started source reads its device, normalises the audio into
// 20 ms chunks and hands them to the consumer through a bounded queue of 256 chunks, waiting
// in 5 ms steps while the queue is full rather than dropping audio.
//
// A consumer's run:
//   CaptureSources sources;
//   auto rx = start_capture(sources, audio_source_from_config(config.source));
//   ...   rx->take_for(chunk, 50 ms): Item -> segmenter.push(chunk); Empty -> look for a stop;
//         Disconnected -> the capture ended (stopped, device or server gone): flush, leave
//   stop_capture(sources, source);
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>

#include "tavro/audio/audio_chunk.hpp"
#include "tavro/audio/bounded_queue.hpp"
#include "tavro/audio/capture_device.hpp"
#include "tavro/core/pipeline_errors.hpp"
#include "tavro/core/result.hpp"

namespace tavro::audio {

inline constexpr std::size_t kChunkQueueCapacity = 256;  // 5.12 s of audio

// The consumer end: try_take never blocks, take_for waits for the next chunk at most as long
// as it is told; TakeStatus::Disconnected once the capture thread has ended and every chunk
// was taken. Dropping it makes the capture thread end quietly.
using ChunkReceiver = QueueReceiver<AudioChunk>;
using ChunkSender = QueueSender<AudioChunk>;

struct RunningCapture {
  DeviceFormat format;
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread thread;
};

// One slot per source, each empty or holding a running capture. Used by one thread.
class CaptureSources {
 public:
  // Captures through PulseAudio.
  CaptureSources();
  // Captures through the devices `factory` makes (one per start).
  explicit CaptureSources(CaptureDeviceFactory factory);
  // Stops whatever still runs.
  ~CaptureSources();
  CaptureSources(const CaptureSources&) = delete;
  CaptureSources& operator=(const CaptureSources&) = delete;

  // The format of the running capture of a source, if any.
  std::optional<DeviceFormat> format(AudioSource source) const;

 private:
  friend Result<ChunkReceiver, AudioError> start_capture(CaptureSources&, AudioSource);
  friend void stop_capture(CaptureSources&, AudioSource);

  CaptureDeviceFactory factory_;
  std::array<std::optional<RunningCapture>, 2> slots_;
};

// Starts capturing a source; blocks until its device is open, at most 5 s. Fails with
// Backend("stream já iniciado") when the source already runs (leaving it running).
Result<ChunkReceiver, AudioError> start_capture(CaptureSources& sources, AudioSource source);

// Stops a source's capture and waits for its thread to end; does nothing for an empty slot.
void stop_capture(CaptureSources& sources, AudioSource source);

// Whether a start failed because no sound server answered (none running, or its socket
// unreachable), as opposed to a device or format the server refused.
bool sound_server_unreachable(const AudioError& error);

}  // namespace tavro::audio
