#pragma once
// A scripted capture device: hands out queued byte blocks, then either waits or reports the
// device gone. The script is shared with the test, which may add blocks while it runs.
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tavro/audio/capture_device.hpp"

namespace tavro::audio::testing {

struct FakeScript {
  DeviceFormat format{"Fake Device", 16000, 1};
  std::optional<std::string> open_error;
  bool hang_in_open = false;     // until told to stop
  bool gone_when_empty = false;  // report the device gone once every block was read

  std::mutex mu;
  std::deque<std::vector<std::uint8_t>> blocks;
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};

  void add_floats(const std::vector<float>& v) {
    std::vector<std::uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    std::lock_guard lock(mu);
    blocks.push_back(std::move(b));
  }
  void add_bytes(std::vector<std::uint8_t> b) {
    std::lock_guard lock(mu);
    blocks.push_back(std::move(b));
  }
};

class FakeCaptureDevice final : public CaptureDevice {
 public:
  explicit FakeCaptureDevice(std::shared_ptr<FakeScript> s) : s_(std::move(s)) {}

  Result<DeviceFormat> open(AudioSource, const std::atomic<bool>& stop) override {
    ++s_->opens;
    if (s_->hang_in_open) {
      while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return fail(std::string("abrir: cancelado"));
    }
    if (s_->open_error) return fail(*s_->open_error);
    return s_->format;
  }

  Status<> read(std::vector<std::uint8_t>& bytes, std::chrono::milliseconds) override {
    {
      std::lock_guard lock(s_->mu);
      if (!s_->blocks.empty()) {
        auto& b = s_->blocks.front();
        bytes.insert(bytes.end(), b.begin(), b.end());
        s_->blocks.pop_front();
        return {};
      }
      if (s_->gone_when_empty) return fail(std::string("gone"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
  }

  void close() override { ++s_->closes; }

 private:
  std::shared_ptr<FakeScript> s_;
};

inline CaptureDeviceFactory fake_factory(std::shared_ptr<FakeScript> s) {
  return [s] { return std::make_unique<FakeCaptureDevice>(s); };
}

}  // namespace tavro::audio::testing
