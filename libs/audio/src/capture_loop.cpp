#include "capture_loop.hpp"

#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "audio_texts.hpp"
#include "tavro/core/thread_name.hpp"
#include "tavro/audio/normalizer.hpp"

namespace tavro::audio::detail {
namespace {

constexpr auto kDeviceWait = std::chrono::milliseconds(200);
constexpr auto kFullRetry = std::chrono::milliseconds(5);

// Little-endian 32-bit floats to host floats.
void bytes_to_floats(const std::uint8_t* p, std::size_t count, std::vector<float>& out) {
  out.resize(count);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out.data(), p, count * sizeof(float));
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t u = std::uint32_t(p[4 * i]) | std::uint32_t(p[4 * i + 1]) << 8 |
                              std::uint32_t(p[4 * i + 2]) << 16 | std::uint32_t(p[4 * i + 3]) << 24;
      out[i] = std::bit_cast<float>(u);
    }
  }
}

// Whether every chunk reached the worker's queue, or the capture must end: the queue was
// closed or the stop flag raised while waiting for room.
enum class HandOver { AllQueued, CaptureOver };

// Queues the chunks in order, waiting in 5 ms steps while the queue is full. A read's chunks
// usually go in one hand-over, so the worker wakes once per read, not once per chunk.
HandOver hand_over(std::vector<AudioChunk>& chunks, const std::atomic<bool>& stop, ChunkSender& sender) {
  if (chunks.empty()) return HandOver::AllQueued;
  switch (sender.try_put_all(chunks)) {
    case PutStatus::Accepted:
      return HandOver::AllQueued;
    case PutStatus::Closed:
      return HandOver::CaptureOver;
    case PutStatus::Full:
      break;  // one at a time, as room comes
  }
  for (AudioChunk& chunk : chunks) {
    for (;;) {
      const PutStatus st = sender.try_put(chunk);
      if (st == PutStatus::Accepted) break;
      if (st == PutStatus::Closed) return HandOver::CaptureOver;
      if (stop.load()) return HandOver::CaptureOver;
      std::this_thread::sleep_for(kFullRetry);
    }
  }
  return HandOver::AllQueued;
}

}  // namespace

Status<> capture_loop(CaptureDevice& device, AudioSource source, const std::atomic<bool>& stop,
                      ChunkSender& sender, OneShotSender<CaptureReady>& ready) {
  auto opened = device.open(source, stop);
  if (!opened) return fail(std::move(opened).error());
  const DeviceFormat format = opened.value();
  if (!ready.send(format)) {
    device.close();
    return fail(std::string(texts::kReadyDropped));
  }

  Normalizer normalizer(source, format.rate, format.channels);
  const std::size_t frame_bytes = std::size_t(format.channels == 0 ? 1 : format.channels) * 4;
  std::vector<std::uint8_t> bytes;
  std::vector<float> floats;
  floats.reserve(4096);
  std::vector<AudioChunk> chunks;

  while (!stop.load()) {
    if (!device.read(bytes, kDeviceWait)) break;  // the device or the server went away
    const std::size_t whole = bytes.size() - bytes.size() % frame_bytes;
    if (whole == 0) continue;
    bytes_to_floats(bytes.data(), whole / 4, floats);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole));
    chunks.clear();
    normalizer.process(floats, chunks);
    if (hand_over(chunks, stop, sender) == HandOver::CaptureOver) break;
  }
  device.close();
  return {};
}

void capture_thread(CaptureDeviceFactory factory, AudioSource source,
                    std::shared_ptr<std::atomic<bool>> stop, ChunkSender sender,
                    OneShotSender<CaptureReady> ready) {
  name_this_thread("capture");
  try {
    std::unique_ptr<CaptureDevice> device = factory();
    Status<> result = device ? capture_loop(*device, source, *stop, sender, ready)
                             : Status<>(fail(std::string(texts::kNoDevice)));
    // Closing the queue first lets the consumer see the end while the device is released.
    sender.close();
    if (!result) ready.send(std::move(result).error());
  } catch (const std::exception& e) {
    sender.close();
    ready.send(std::string(e.what()));
  } catch (...) {
    sender.close();
    ready.send(std::string(texts::kCancelled));
  }
}

}  // namespace tavro::audio::detail
