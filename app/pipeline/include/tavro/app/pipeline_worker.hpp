#pragma once
// The caption pipeline's worker: capture, speech detection, Whisper and translation on one
// thread, with its events to the pages and its captions to the history.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tavro/app/pipeline_control.hpp"
#include "tavro/asr/whisper_local.hpp"
#include "tavro/audio/capture_device.hpp"
#include "tavro/core/pipeline_errors.hpp"
#include "tavro/core/result.hpp"
#include "tavro/mt/translator.hpp"
#include "tavro/mt/translator_factory.hpp"

namespace tavro::app {

// What recognises one segment; Whisper in the program.
class Recogniser {
 public:
  virtual ~Recogniser() = default;
  virtual Result<asr::Transcription, AsrError> transcribe(std::span<const std::int16_t> samples,
                                                          std::uint32_t sample_rate) = 0;
};

// The pieces a run is built from; tests replace them.
struct WorkerParts {
  std::function<Result<std::unique_ptr<mt::Translator>, mt::TranslatorBuildError>(const PipelineConfig&)>
      make_translator;
  std::function<Result<std::unique_ptr<Recogniser>, AsrError>(const std::filesystem::path& model,
                                                              const std::optional<std::string>& language)>
      make_recogniser;
  audio::CaptureDeviceFactory capture_devices;  // the sound server in the program
  std::function<void(std::string_view name, Json props)> report_event;
};

// Whisper, the providers built from the stored secrets, the sound server, usage events.
WorkerParts default_worker_parts();

WorkerEnd run_pipeline(PipelineJob& job);
WorkerEnd run_pipeline(PipelineJob& job, const WorkerParts& parts);

// True when a transcript says nothing worth showing: empty, no letter or digit once leading
// dashes and blanks are set aside, or wholly inside round or square brackets.
bool transcript_is_silence(std::string_view transcript);

// "[caption 14:03:07.250] ASR 1ms · MT 2ms · processamento 3ms · PONTA A PONTA 4ms"
std::string timing_line(std::string_view clock, std::uint64_t asr_ms, std::uint64_t mt_ms, std::uint64_t e2e_ms);

}  // namespace tavro::app
