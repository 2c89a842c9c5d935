#pragma once
// What one caption run is given (PipelineJob) and the outside pieces it is built from
// (PipelineParts): tests replace the pieces, the program takes default_pipeline_parts().
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tavro/app/pipeline_config.hpp"
#include "tavro/app/translators.hpp"
#include "tavro/asr/whisper_local.hpp"
#include "tavro/audio/capture_device.hpp"
#include "tavro/core/event_sink.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/pipeline_errors.hpp"
#include "tavro/core/result.hpp"
#include "tavro/mt/translator.hpp"

namespace tavro::store {
class HistoryStore;
}

namespace tavro::app {

// Everything one worker run is given; the worker owns it.
struct PipelineJob {
  EventSink* events = nullptr;  // the pages, through the shell
  PipelineConfig config;
  std::filesystem::path model_path;  // the Whisper file inside the data folder
  std::shared_ptr<std::atomic<bool>> stop;
  // The pause shortcut's flag, read per chunk; absent: never paused.
  std::shared_ptr<const std::atomic<bool>> paused;
  std::shared_ptr<store::HistoryStore> store;  // only when a session row was opened
  std::int64_t session_id = 0;
  bool automatic = false;
  // The last status the run showed; a run that ends by itself tells the pages why with it.
  std::string last_status;
};

// How a worker run ended: asked to stop, or by itself (the status it emitted says why).
enum class WorkerEnd { Stopped, EndedEarly, CaptureLost };

// What recognises one segment; Whisper in the program.
class Recogniser {
 public:
  virtual ~Recogniser() = default;
  virtual Result<asr::Transcription, AsrError> transcribe(std::span<const std::int16_t> samples,
                                                          std::uint32_t sample_rate) = 0;
};

struct PipelineParts {
  // The run's engines.
  std::function<Result<std::unique_ptr<mt::Translator>, TranslatorBuildError>(const PipelineConfig&)> make_translator;
  std::function<Result<std::unique_ptr<Recogniser>, AsrError>(const std::filesystem::path& model,
                                                              const std::optional<std::string>& language)>
      make_recogniser;
  audio::CaptureDeviceFactory capture_devices;  // the sound server in the program
  // Asked before a Gemini run starts; answered without the network.
  std::function<bool()> has_gemini_key = [] { return false; };
  // The history session a run's captions go to.
  std::function<Result<std::int64_t>(store::HistoryStore&, const std::string& from, const std::string& to,
                                     std::int64_t now_ms)>
      open_session;
  std::function<Status<>(store::HistoryStore&, std::int64_t id, std::int64_t now_ms)> close_session;
  // Usage events (dropped by the reporter when metering is off).
  std::function<void(std::string_view name, Json props)> report_event = [](std::string_view, Json) {};
};

// Whisper, the providers built from the stored secrets, the sound server, the history
// store and usage events.
PipelineParts default_pipeline_parts();

}  // namespace tavro::app
