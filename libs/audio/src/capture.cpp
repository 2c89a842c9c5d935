/*
 * Starts and stops one capture thread per source, each tracked in a slot that is filled only once
 * its device has opened. A start hands the thread a stop flag, the queue's sender and a one-shot
 * reply, then blocks for that reply; the caller gets the queue's receiver. Stopping raises the
 * flag and joins the thread.
 */
#include "tavro/audio/capture.hpp"

#include <system_error>
#include <utility>

#include "audio_texts.hpp"
#include "capture_loop.hpp"
#include "tavro/audio/pulse_capture_device.hpp"

namespace tavro::audio {
namespace {

constexpr auto kReadyWait = std::chrono::milliseconds(5000);

std::size_t slot_of(AudioSource source) { return source == AudioSource::Microphone ? 1 : 0; }

void join_quietly(std::thread& t) {
  if (t.joinable()) t.join();
}

}  // namespace

CaptureSources::CaptureSources() : CaptureSources(make_pulse_capture_device) {}

CaptureSources::CaptureSources(CaptureDeviceFactory factory) : factory_(std::move(factory)) {}

// Destroying a joinable std::thread terminates the program, so both captures are stopped and
// joined first.
CaptureSources::~CaptureSources() {
  stop_capture(*this, AudioSource::SystemOutput);
  stop_capture(*this, AudioSource::Microphone);
}

std::optional<DeviceFormat> CaptureSources::format(AudioSource source) const {
  const auto& slot = slots_[slot_of(source)];
  if (!slot) return std::nullopt;
  return slot->format;
}

Result<ChunkReceiver, AudioError> start_capture(CaptureSources& sources, AudioSource source) {
  auto& slot = sources.slots_[slot_of(source)];
  if (slot) return fail(AudioError::backend(std::string(texts::kAlreadyStarted)));

  auto [sender, receiver] = make_bounded_queue<AudioChunk>(kChunkQueueCapacity);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto [ready_tx, ready_rx] = detail::make_one_shot<detail::CaptureReady>();

  std::thread thread;
  try {
    thread = std::thread(detail::capture_thread, sources.factory_, source, stop, std::move(sender),
                         std::move(ready_tx));
  } catch (const std::system_error&) {
    // Out of threads: this start fails, the program goes on.
    return fail(AudioError::backend(std::string(texts::kNoThread)));
  }

  // Empty after 5 seconds, or sooner if the thread dropped its sender without replying.
  std::optional<detail::CaptureReady> ready = ready_rx.wait_for(kReadyWait);
  if (!ready) {
    // The join lasts until the thread notices the flag, so a timed-out start can take longer than
    // 5 seconds but leaves no thread behind.
    stop->store(true);
    join_quietly(thread);
    return fail(AudioError::backend(std::string(texts::kStartTimeout)));
  }
  if (auto* err = std::get_if<std::string>(&*ready)) {
    stop->store(true);
    join_quietly(thread);
    return fail(AudioError::backend(std::move(*err)));
  }
  slot = RunningCapture{std::get<DeviceFormat>(std::move(*ready)), stop, std::move(thread)};
  return std::move(receiver);
}

void stop_capture(CaptureSources& sources, AudioSource source) {
  auto& slot = sources.slots_[slot_of(source)];
  if (!slot) return;
  // Moved out first, because reset() would otherwise destroy a thread that is still joinable.
  RunningCapture running = std::move(*slot);
  slot.reset();
  running.stop->store(true);
  join_quietly(running.thread);
}

// Matches the label that step_error puts first, whatever cause follows it.
bool sound_server_unreachable(const AudioError& error) {
  return error.kind == AudioError::Kind::Backend && error.detail.rfind(texts::kConnect, 0) == 0;
}

}  // namespace tavro::audio
