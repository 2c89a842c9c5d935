#pragma once
// The audio device seen by the capture thread. The thread opens it, reads it until it is told
// to stop or the device goes away, and closes it; everything happens on that one thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavro/audio/audio_source.hpp"
#include "tavro/core/result.hpp"

namespace tavro::audio {

// What the device delivers: interleaved little-endian 32-bit float frames at this rate and
// channel count.
struct DeviceFormat {
  std::string device_name;  // friendly name, "<desconhecido>" when it cannot be read
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;

  // Opens the default device of the source. Gives up early when `stop` becomes true. The
  // error is the failing step's label, a colon, a blank and the cause.
  virtual Result<DeviceFormat> open(AudioSource source, const std::atomic<bool>& stop) = 0;

  // Waits at most `wait` for audio and appends every byte readable now to `bytes` (a read
  // may end inside a frame). Fails when the device or the server has gone away for good.
  virtual Status<> read(std::vector<std::uint8_t>& bytes, std::chrono::milliseconds wait) = 0;

  // Stops the stream; errors are dropped.
  virtual void close() = 0;
};

using CaptureDeviceFactory = std::function<std::unique_ptr<CaptureDevice>()>;

}  // namespace tavro::audio
