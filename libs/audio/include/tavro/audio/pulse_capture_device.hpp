#pragma once
// The PulseAudio capture device (also served by PipeWire's Pulse service): the default sink's
// monitor for the system output, the default source for the microphone, recorded as 32-bit
// float at the device's own rate and channel count.
#include <memory>

#include "tavro/audio/capture_device.hpp"

namespace tavro::audio {

std::unique_ptr<CaptureDevice> make_pulse_capture_device();

}  // namespace tavro::audio
