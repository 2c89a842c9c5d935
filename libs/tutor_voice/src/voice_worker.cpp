#include "tavro/tutor_voice/voice_worker.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "tavro/core/diag.hpp"
#include "tavro/core/thread_name.hpp"
#include "tavro/tutor_voice/kokoro.hpp"
#include "tavro/tutor_voice/voice_files.hpp"

namespace tavro::tutor_voice {
namespace {

struct VoiceRequest {
  enum class Kind { Speak, Stop };
  Kind kind = Kind::Stop;
  std::string text;
  std::string voice;
  std::string lang;
};

// Unbounded first-in-first-out queue with any number of senders and one receiver. It closes
// for the receiver when the last sender goes, after the receiver has taken what was queued.
class RequestChannel {
 public:
  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  void drop_sender() {
    std::lock_guard lock(mutex_);
    if (--senders_ == 0) cv_.notify_all();
  }
  // False when the receiver has gone.
  bool send(VoiceRequest r) {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) return false;
    queue_.push_back(std::move(r));
    cv_.notify_all();
    return true;
  }
  std::optional<VoiceRequest> receive() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
    if (queue_.empty()) return std::nullopt;
    VoiceRequest r = std::move(queue_.front());
    queue_.pop_front();
    return r;
  }
  void receiver_ended() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    queue_.clear();
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<VoiceRequest> queue_;
  int senders_ = 0;
  bool receiver_gone_ = false;
};

// One sending end; the queue stays open while one exists.
class Sender {
 public:
  explicit Sender(std::shared_ptr<RequestChannel> ch) : ch_(std::move(ch)) { ch_->add_sender(); }
  ~Sender() { ch_->drop_sender(); }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  bool send(VoiceRequest r) const { return ch_->send(std::move(r)); }
  const std::shared_ptr<RequestChannel>& channel() const { return ch_; }

 private:
  std::shared_ptr<RequestChannel> ch_;
};

void voice_worker_body(RequestChannel& requests, std::promise<bool>& load_result, bool& answered,
                       const VoiceDeps& deps) {
  auto answer = [&](bool ok) {
    answered = true;
    load_result.set_value(ok);
  };
  const VoiceFiles files = deps.files();
  auto engine = deps.load_engine(files);
  if (!engine) {
    diag("voz", "carregar Kokoro: " + engine.error());
    answer(false);
    return;
  }
  auto output = deps.open_output();
  if (!output) {
    diag("voz", "saída de áudio: " + output.error());
    answer(false);
    return;
  }
  answer(true);

  std::unique_ptr<Playback> current;
  while (auto req = requests.receive()) {
    if (req->kind == VoiceRequest::Kind::Stop) {
      if (current) current->stop();
      current.reset();
      continue;
    }
    auto samples = (*engine)->synthesize(req->text, req->voice, 1.0f, req->lang);
    if (!samples) {
      diag("voz", "síntese: " + samples.error());
      continue;
    }
    if (samples->empty()) continue;
    if (current) current->stop();
    current.reset();
    // A playback the output cannot make drops this sentence; the last one is already cut.
    if (auto p = (*output)->play(std::move(samples).value(), kVoiceSampleRate)) current = std::move(p).value();
  }
  if (current) current->stop();
  current.reset();
  output->reset();
  engine->reset();
}

void voice_worker(std::shared_ptr<RequestChannel> requests, std::promise<bool> load_result, VoiceDeps deps,
                  std::shared_ptr<std::atomic<bool>> ended) {
  name_this_thread("voice");
  bool answered = false;
  try {
    voice_worker_body(*requests, load_result, answered, deps);
  } catch (const std::exception& e) {
    diag("voz", std::string("falha interna: ") + e.what());
  } catch (...) {
    diag("voz", "falha interna");
  }
  if (!answered) {
    try {
      load_result.set_value(false);
    } catch (...) {
    }
  }
  requests->receiver_ended();
  ended->store(true);
}

}  // namespace

std::string_view voice_for(std::string_view mood, std::string_view lang) {
  const bool es = lang == "es";
  if (mood == "witty") return es ? "em_santa" : "am_michael";
  if (mood == "strict") return es ? "em_alex" : "bm_george";
  if (mood == "calm") return es ? "ef_dora" : "af_nicole";
  return es ? "ef_dora" : "af_aoede";
}

VoiceDeps default_voice_deps() {
  VoiceDeps d;
  d.installed = [] { return voice_installed(); };
  d.files = [] { return VoiceFiles{kokoro_model_path(), kokoro_voices_path(), kokoro_config_path()}; };
  d.load_engine = [](const VoiceFiles& f) -> Result<std::unique_ptr<SpeechEngine>> {
    auto k = Kokoro::load(f.model, f.voices, f.config);
    if (!k) return fail(std::move(k).error());
    return std::unique_ptr<SpeechEngine>(std::move(k).value());
  };
  d.open_output = [] { return open_default_output(); };
  return d;
}

struct VoiceService::State {
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  VoiceDeps deps;
  std::mutex init_lock;
  std::atomic<Sender*> sender{nullptr};
  std::unique_ptr<Sender> sender_owner;  // filled once, under init_lock
  // Every worker started, the ready one and those whose load was given up, joined at
  // shut_down so none outlives what it uses. Under init_lock.
  std::vector<Worker> workers;
  bool shut = false;  // under init_lock

  // Joins the workers that have ended by themselves (a failed or abandoned load).
  void reap_locked() {
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->ended->load()) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }
};

VoiceService::VoiceService(VoiceDeps deps) : state_(std::make_unique<State>()) { state_->deps = std::move(deps); }

VoiceService::~VoiceService() { shut_down(); }

void VoiceService::shut_down() {
  std::vector<State::Worker> workers;
  {
    std::lock_guard lock(state_->init_lock);
    state_->shut = true;
    // Closing the queue ends the ready worker once it has handled what was queued.
    state_->sender.store(nullptr);
    state_->sender_owner.reset();
    workers = std::move(state_->workers);
    state_->workers.clear();
  }
  for (auto& w : workers) w.thread.join();
}

bool VoiceService::ready() const { return state_->sender.load(std::memory_order_acquire) != nullptr; }

bool VoiceService::speak(std::string_view text, std::string_view style, std::string_view lang) {
  Sender* s = state_->sender.load(std::memory_order_acquire);
  if (!s) {
    std::lock_guard lock(state_->init_lock);
    s = state_->sender.load(std::memory_order_acquire);
    if (!s) {
      if (state_->shut) return false;
      state_->reap_locked();
      if (!state_->deps.installed()) return false;
      auto channel = std::make_shared<RequestChannel>();
      auto sender = std::make_unique<Sender>(channel);
      std::promise<bool> promise;
      std::future<bool> answer = promise.get_future();
      auto ended = std::make_shared<std::atomic<bool>>(false);
      try {
        state_->workers.push_back(
            State::Worker{std::thread(voice_worker, channel, std::move(promise), state_->deps, ended), ended});
      } catch (const std::system_error& e) {
        diag("voz", std::string("failed to spawn thread: ") + e.what());
        return false;
      }
      // A load past the limit goes on; its worker finds the queue closed and ends.
      if (answer.wait_for(state_->deps.load_limit) != std::future_status::ready) return false;
      bool ok = false;
      try {
        ok = answer.get();
      } catch (const std::future_error&) {
        ok = false;  // the worker ended without answering
      }
      if (!ok) return false;
      state_->sender_owner = std::move(sender);
      s = state_->sender_owner.get();
      state_->sender.store(s, std::memory_order_release);
    }
  }
  // A worker that has ended drops the request; the caller is not told.
  s->send(VoiceRequest{VoiceRequest::Kind::Speak, std::string(text), std::string(voice_for(style, lang)), std::string(lang)});
  return true;
}

void VoiceService::stop_speaking() {
  if (Sender* s = state_->sender.load(std::memory_order_acquire)) s->send(VoiceRequest{});
}

VoiceService& process_voice() {
  // Never destroyed: the worker lives until the process ends.
  static VoiceService* voice = new VoiceService(default_voice_deps());
  return *voice;
}

bool speak(std::string_view text, std::string_view style, std::string_view lang) {
  return process_voice().speak(text, style, lang);
}

void stop_speaking() { process_voice().stop_speaking(); }

void shut_down_voice() { process_voice().shut_down(); }

}  // namespace tavro::tutor_voice
