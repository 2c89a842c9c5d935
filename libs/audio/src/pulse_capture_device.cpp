#include "tavro/audio/pulse_capture_device.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "audio_texts.hpp"

namespace tavro::audio {
namespace {

constexpr int kTurnMs = 200;
// The server hands over audio in blocks of about 100 ms. Each wake-up of this thread and of the
// worker costs a poll, a socket read and two thread switches, whose price is paid again for
// every block; smaller blocks multiply the idle CPU of a capture for no gain, as speech is only
// cut after 700 ms of silence. The size is asked as the block size only: asked as the source's
// latency too (PA_STREAM_ADJUST_LATENCY), it makes the source and this thread wake five times
// as often as the block size says.
constexpr pa_usec_t kFragmentUsec = 100 * 1000;

struct DeviceInfo {
  bool done = false;
  bool found = false;
  std::string error;
  pa_sample_spec spec{};
  pa_channel_map map{};
  std::string description;
  std::string record_name;  // the source to record: the sink's monitor or the source itself
};

struct ServerInfo {
  bool done = false;
  std::string default_sink;
  std::string default_source;
};

std::string text_or_unknown(const char* s) {
  return (s && *s) ? std::string(s) : std::string(texts::kUnknownDevice);
}

// Sinks and sources answer with different structs of the same shape; record_name is the
// source to record: the sink's monitor, or the source itself.
template <class Info>
void collect_device_info(pa_context* c, const Info* i, int eol, void* ud, const char* record_name) {
  auto* d = static_cast<DeviceInfo*>(ud);
  if (eol < 0) d->error = pa_strerror(pa_context_errno(c));
  if (i && !d->found) {
    d->found = true;
    d->spec = i->sample_spec;
    d->map = i->channel_map;
    d->description = text_or_unknown(i->description);
    d->record_name = record_name ? record_name : "";
  }
  if (eol != 0) d->done = true;
}

class PulseCaptureDevice final : public CaptureDevice {
 public:
  ~PulseCaptureDevice() override { close(); }

  Result<DeviceFormat> open(AudioSource source, const std::atomic<bool>& stop) override;
  Status<> read(std::vector<std::uint8_t>& bytes, std::chrono::milliseconds wait) override;
  void close() override;

 private:
  // One turn of the loop, waiting at most `timeout_ms` for something to happen.
  void turn(int timeout_ms);
  // Turns the loop until `done` holds; false on stop or when the connection failed.
  bool wait_for(const std::function<bool()>& done, const std::atomic<bool>& stop);
  bool context_failed() const;
  bool alive() const;
  std::string last_error() const { return pa_strerror(pa_context_errno(ctx_)); }
  // Appends everything the stream holds now; a hole in the stream becomes silence.
  void drain(std::vector<std::uint8_t>& bytes);

  pa_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  pa_stream* stream_ = nullptr;
};

void PulseCaptureDevice::turn(int timeout_ms) {
  if (pa_mainloop_prepare(loop_, timeout_ms * 1000) < 0 || pa_mainloop_poll(loop_) < 0 ||
      pa_mainloop_dispatch(loop_) < 0) {
    // A failing poll would otherwise spin; give the CPU back for a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 10)));
  }
}

bool PulseCaptureDevice::context_failed() const {
  const pa_context_state_t st = pa_context_get_state(ctx_);
  return st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED;
}

bool PulseCaptureDevice::alive() const {
  if (!ctx_ || !stream_ || pa_context_get_state(ctx_) != PA_CONTEXT_READY) return false;
  return pa_stream_get_state(stream_) == PA_STREAM_READY;
}

bool PulseCaptureDevice::wait_for(const std::function<bool()>& done, const std::atomic<bool>& stop) {
  for (;;) {
    if (done()) return true;
    if (stop.load() || context_failed()) return false;
    turn(kTurnMs);
  }
}

Result<DeviceFormat> PulseCaptureDevice::open(AudioSource source, const std::atomic<bool>& stop) {
  const bool render = source == AudioSource::SystemOutput;
  loop_ = pa_mainloop_new();
  if (!loop_) return fail(texts::step_error(texts::kMainloop, "sem memória"));
  ctx_ = pa_context_new(pa_mainloop_get_api(loop_), "Tavro");
  if (!ctx_) return fail(texts::step_error(texts::kContext, "sem memória"));

  // No autospawn: without a running server the start fails at once instead of racing a
  // daemon that may never come up.
  if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return fail(texts::step_error(texts::kConnect, last_error()));
  }
  if (!wait_for([&] { return pa_context_get_state(ctx_) == PA_CONTEXT_READY; }, stop)) {
    return fail(texts::step_error(texts::kConnect, stop.load() ? std::string(texts::kCancelled) : last_error()));
  }

  ServerInfo server;
  pa_operation* op = pa_context_get_server_info(
      ctx_,
      [](pa_context*, const pa_server_info* i, void* ud) {
        auto* s = static_cast<ServerInfo*>(ud);
        if (i && i->default_sink_name) s->default_sink = i->default_sink_name;
        if (i && i->default_source_name) s->default_source = i->default_source_name;
        s->done = true;
      },
      &server);
  const bool got_server = op && wait_for([&] { return server.done; }, stop);
  if (op) pa_operation_unref(op);
  if (!got_server) {
    return fail(texts::device_default_error(render, stop.load() ? std::string(texts::kCancelled) : last_error()));
  }
  const std::string& name = render ? server.default_sink : server.default_source;
  if (name.empty()) return fail(texts::device_default_error(render, pa_strerror(PA_ERR_NOENTITY)));

  DeviceInfo info;
  if (render) {
    op = pa_context_get_sink_info_by_name(
        ctx_, name.c_str(),
        [](pa_context* c, const pa_sink_info* i, int eol, void* ud) {
          collect_device_info(c, i, eol, ud, i ? i->monitor_source_name : nullptr);
        },
        &info);
  } else {
    op = pa_context_get_source_info_by_name(
        ctx_, name.c_str(),
        [](pa_context* c, const pa_source_info* i, int eol, void* ud) {
          collect_device_info(c, i, eol, ud, i ? i->name : nullptr);
        },
        &info);
  }
  const bool got_info = op && wait_for([&] { return info.done; }, stop);
  if (op) pa_operation_unref(op);
  if (!got_info || !info.found || info.record_name.empty()) {
    std::string cause = stop.load()      ? std::string(texts::kCancelled)
                        : !info.error.empty() ? info.error
                                              : std::string(pa_strerror(PA_ERR_NOENTITY));
    return fail(texts::device_default_error(render, cause));
  }

  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, info.spec.rate, info.spec.channels};
  if (!pa_sample_spec_valid(&spec)) return fail(texts::step_error(texts::kFormat, texts::kInvalidFormat));
  const bool map_ok = pa_channel_map_valid(&info.map) && info.map.channels == spec.channels;
  stream_ = pa_stream_new(ctx_, "Tavro captura", &spec, map_ok ? &info.map : nullptr);
  if (!stream_) return fail(texts::step_error(texts::kStreamNew, last_error()));

  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof attr);  // every field at the server's default...
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));  // ...but this
  if (pa_stream_connect_record(stream_, info.record_name.c_str(), &attr, PA_STREAM_NOFLAGS) < 0) {
    return fail(texts::step_error(texts::kStreamConnect, last_error()));
  }
  const bool ready = wait_for(
      [&] {
        const pa_stream_state_t st = pa_stream_get_state(stream_);
        return st == PA_STREAM_READY || st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
      },
      stop);
  if (!ready || pa_stream_get_state(stream_) != PA_STREAM_READY) {
    return fail(texts::step_error(texts::kStreamConnect, stop.load() ? std::string(texts::kCancelled) : last_error()));
  }
  return DeviceFormat{info.description, spec.rate, static_cast<std::uint16_t>(spec.channels)};
}

void PulseCaptureDevice::drain(std::vector<std::uint8_t>& bytes) {
  while (pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    std::size_t len = 0;
    if (pa_stream_peek(stream_, &data, &len) < 0 || len == 0) return;
    if (data) {
      const auto* p = static_cast<const std::uint8_t*>(data);
      bytes.insert(bytes.end(), p, p + len);
    } else {
      bytes.insert(bytes.end(), len, 0);  // all-zero bytes are 0.0f: silence for the hole
    }
    pa_stream_drop(stream_);
  }
}

Status<> PulseCaptureDevice::read(std::vector<std::uint8_t>& bytes, std::chrono::milliseconds wait) {
  if (!alive()) return fail(std::string("gone"));
  const std::size_t before = bytes.size();
  drain(bytes);
  if (bytes.size() == before) {
    turn(static_cast<int>(wait.count()));
    if (!alive()) return fail(std::string("gone"));
    drain(bytes);
  }
  return {};
}

void PulseCaptureDevice::close() {
  if (stream_) {
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (ctx_) {
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
    ctx_ = nullptr;
  }
  if (loop_) {
    pa_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

}  // namespace

std::unique_ptr<CaptureDevice> make_pulse_capture_device() { return std::make_unique<PulseCaptureDevice>(); }

}  // namespace tavro::audio
