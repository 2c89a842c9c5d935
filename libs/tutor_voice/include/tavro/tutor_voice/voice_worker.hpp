#pragma once
// The tutor speaking: `speak` and `stop_speaking` only queue a request; one voice worker
// thread, started by the first `speak`, loads the synthesiser and the audio output once,
// synthesises each sentence whole and plays it in the background. A new sentence or a stop
// cuts the one playing.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"
#include "tavro/tutor_voice/audio_output.hpp"
#include "tavro/tutor_voice/speech_engine.hpp"

namespace tavro::tutor_voice {

// The persona's voice for a mood ("warm", "strict", "witty", "calm") and a language code;
// only the exact code "es" picks the Spanish voices.
std::string_view voice_for(std::string_view mood, std::string_view lang);

struct VoiceFiles {
  std::filesystem::path model;
  std::filesystem::path voices;
  std::filesystem::path config;
};

// What a worker is made of; the defaults use the installed voice files, Kokoro and the
// sound server's default output.
struct VoiceDeps {
  std::function<bool()> installed;
  std::function<VoiceFiles()> files;
  std::function<Result<std::unique_ptr<SpeechEngine>>(const VoiceFiles&)> load_engine;
  std::function<Result<std::unique_ptr<AudioOutput>>()> open_output;
  std::chrono::milliseconds load_limit{30000};
};
VoiceDeps default_voice_deps();

class VoiceService {
 public:
  explicit VoiceService(VoiceDeps deps);
  // shut_down().
  ~VoiceService();
  VoiceService(const VoiceService&) = delete;
  VoiceService& operator=(const VoiceService&) = delete;

  // Queues the sentence in the mood's voice, starting the worker first if there is none
  // (waiting for its load, at most the load limit). False only when no worker could be made
  // ready: voice files missing, a failed load, or no answer in time.
  bool speak(std::string_view text, std::string_view style, std::string_view lang);
  // Silences the sentence playing, in queue order; does nothing before a worker exists.
  void stop_speaking();

  // True once a worker has reported ready (the queue is kept for good from then on).
  bool ready() const;

  // Closes the request queue and waits for every worker started, the ready one (which first
  // handles what was queued) and any whose load was given up; later speaks answer false.
  // Called once no speak or stop can still come.
  void shut_down();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The process's voice, made on first use with default_voice_deps(). Its worker lives until
// the process ends. These are what the tutor's speak and lesson-end commands call.
VoiceService& process_voice();
bool speak(std::string_view text, std::string_view style, std::string_view lang);
void stop_speaking();
// For a process that ends by returning from main: its static destructors (the runtime's,
// the voice cache) must not run under a live worker. The program itself ends with _exit.
void shut_down_voice();

}  // namespace tavro::tutor_voice
