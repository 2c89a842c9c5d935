/*
 * Plays float samples through the PulseAudio server. open_default_output connects and waits until
 * the context is ready; play then wraps the samples in a PulsePlayback, whose start opens a stream
 * and waits for it in the same way. From there the mainloop thread pulls samples through
 * on_writable until stop or destruction cuts the stream. Callers and that thread share the
 * context, the stream and the read position, so calls on them from outside are made under the
 * mainloop lock.
 */
#include <pulse/pulseaudio.h>

#include <string>

#include "tavro/tutor_voice/audio_output.hpp"

namespace tavro::tutor_voice {
namespace {

// The server connection with the thread that drives it; shared by the output and its
// playbacks so that whichever goes last closes it.
class Connection {
 public:
  // The lock must be released before the loop is stopped: stopping waits for the thread, which may
  // itself need the lock to finish. The null checks cover a connect() that failed halfway.
  ~Connection() {
    if (loop_) {
      if (ctx_) {
        pa_threaded_mainloop_lock(loop_);
        pa_context_disconnect(ctx_);
        pa_threaded_mainloop_unlock(loop_);
      }
      pa_threaded_mainloop_stop(loop_);
      if (ctx_) pa_context_unref(ctx_);
      pa_threaded_mainloop_free(loop_);
    }
  }

  Result<void> connect() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return fail(std::string("cannot create the sound server loop"));
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tavro");
    if (!ctx_) return fail(std::string("cannot create the sound server context"));
    // Set before the loop thread starts, so no state change can go by without a signal.
    pa_context_set_state_callback(ctx_, &Connection::on_state, loop_);
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return fail(error());
    if (pa_threaded_mainloop_start(loop_) < 0) return fail(std::string("cannot start the sound server loop"));
    Lock lock(loop_);
    for (;;) {
      const pa_context_state_t st = pa_context_get_state(ctx_);
      if (st == PA_CONTEXT_READY) return {};
      if (!PA_CONTEXT_IS_GOOD(st)) return fail(error());
      // Waiting releases the lock while asleep and takes it back before returning. A wake-up does
      // not say what happened, so the state is read again each time.
      pa_threaded_mainloop_wait(loop_);
    }
  }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return ctx_; }
  std::string error() const { return pa_strerror(pa_context_errno(ctx_)); }

  // Holds the mainloop lock for a scope. It must not be taken on the loop thread, so the
  // callbacks, which run with the lock already held, do without it.
  struct Lock {
    explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };

 private:
  static void on_state(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
};

class PulsePlayback final : public Playback {
 public:
  PulsePlayback(std::shared_ptr<Connection> conn, std::vector<float> samples)
      : conn_(std::move(conn)), samples_(std::move(samples)) {}
  // Also cleans up after a failed start(), which may leave a stream behind. The connection
  // outlives this call because members are destroyed after the body.
  ~PulsePlayback() override { stop(); }

  Result<void> start(unsigned rate) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 1};
    Connection::Lock lock(conn_->loop());
    stream_ = pa_stream_new(conn_->context(), "Tavro voice", &spec, nullptr);
    if (!stream_) return fail(conn_->error());
    pa_stream_set_state_callback(stream_, &PulsePlayback::on_state, this);
    pa_stream_set_write_callback(stream_, &PulsePlayback::on_writable, this);
    if (pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
      return fail(conn_->error());
    }
    for (;;) {
      const pa_stream_state_t st = pa_stream_get_state(stream_);
      if (st == PA_STREAM_READY) return {};
      if (!PA_STREAM_IS_GOOD(st)) return fail(conn_->error());
      pa_threaded_mainloop_wait(conn_->loop());
    }
  }

  // Callbacks are removed first, since they hold a pointer to this object and disconnecting
  // changes the stream's state. Samples not yet played are dropped. A second call finds no stream
  // and does nothing.
  void stop() override {
    Connection::Lock lock(conn_->loop());
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

 private:
  static void on_state(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulsePlayback*>(self)->conn_->loop(), 0);
  }
  // Runs on the server thread with the loop locked: hands over what the server asks for and,
  // once everything is out, drains so that a sound shorter than the buffer still starts.
  static void on_writable(pa_stream* s, std::size_t nbytes, void* self_ptr) {
    auto* self = static_cast<PulsePlayback*>(self_ptr);
    const std::size_t left = (self->samples_.size() - self->offset_) * sizeof(float);
    // Rounds down to whole samples: a request for 10 bytes sends 8, which is two floats.
    const std::size_t n = std::min(nbytes, left) / sizeof(float) * sizeof(float);
    if (n > 0) {
      // With no free callback the library copies the data, so the buffer is not tied to the
      // server's pace.
      pa_stream_write(s, self->samples_.data() + self->offset_, n, nullptr, 0, PA_SEEK_RELATIVE);
      self->offset_ += n / sizeof(float);
    }
    // The flag keeps later callbacks from asking for another drain. With no samples at all the
    // first callback drains at once.
    if (self->offset_ == self->samples_.size() && !self->drained_) {
      self->drained_ = true;
      if (pa_operation* op = pa_stream_drain(s, nullptr, nullptr)) pa_operation_unref(op);
    }
  }

  std::shared_ptr<Connection> conn_;
  std::vector<float> samples_;
  std::size_t offset_ = 0;
  bool drained_ = false;
  pa_stream* stream_ = nullptr;
};

class PulseOutput final : public AudioOutput {
 public:
  explicit PulseOutput(std::shared_ptr<Connection> conn) : conn_(std::move(conn)) {}

  // The caller must keep the returned playback for as long as the sound should last, because
  // destroying it stops the stream.
  Result<std::unique_ptr<Playback>> play(std::vector<float> samples, unsigned rate) override {
    auto p = std::make_unique<PulsePlayback>(conn_, std::move(samples));
    auto started = p->start(rate);
    if (!started) return fail(std::move(started).error());
    return std::unique_ptr<Playback>(std::move(p));
  }

 private:
  std::shared_ptr<Connection> conn_;
};

}  // namespace

Result<std::unique_ptr<AudioOutput>> open_default_output() {
  auto conn = std::make_shared<Connection>();
  auto ok = conn->connect();
  if (!ok) return fail(std::move(ok).error());
  return std::unique_ptr<AudioOutput>(new PulseOutput(std::move(conn)));
}

}  // namespace tavro::tutor_voice
