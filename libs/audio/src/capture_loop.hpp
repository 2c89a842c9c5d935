#pragma once
// The body of one capture thread.
#include <atomic>
#include <memory>
#include <string>
#include <variant>

#include "one_shot.hpp"
#include "tavro/audio/capture.hpp"

namespace tavro::audio::detail {

// What the capture thread tells the starting caller: the opened device, or why it failed.
using CaptureReady = std::variant<DeviceFormat, std::string>;

// Opens the device, reports on `ready`, then reads, normalises and queues audio until `stop`
// is set, the device goes away or the receiver is dropped. Dropping `sender` on return
// closes the queue. Answers an error text when the device could not be opened.
Status<> capture_loop(CaptureDevice& device, AudioSource source, const std::atomic<bool>& stop,
                      ChunkSender& sender, OneShotSender<CaptureReady>& ready);

// Runs capture_loop with a device from `factory` and sends a failure on `ready`. Catches
// everything: nothing leaves a thread body.
void capture_thread(CaptureDeviceFactory factory, AudioSource source,
                    std::shared_ptr<std::atomic<bool>> stop, ChunkSender sender,
                    OneShotSender<CaptureReady> ready);

}  // namespace tavro::audio::detail
