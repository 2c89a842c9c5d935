// The real pieces of a caption run.
#include "tavro/app/pipeline_worker.hpp"
#include "tavro/audio/pulse_capture_device.hpp"
#include "usage.hpp"

namespace tavro::app {
namespace {

// Supplies a caption run with its translator, Whisper recogniser, capture devices and usage
// reporter, and starts a run with them. The run_pipeline that takes only a job passes this set to
// the overload that takes both.
class WhisperRecogniser final : public Recogniser {
 public:
  explicit WhisperRecogniser(asr::WhisperLocal w) : whisper_(std::move(w)) {}
  Result<asr::Transcription, AsrError> transcribe(std::span<const std::int16_t> samples,
                                                  std::uint32_t rate) override {
    return whisper_.transcribe(samples, rate);
  }

 private:
  asr::WhisperLocal whisper_;
};

}  // namespace

WorkerParts default_worker_parts() {
  WorkerParts parts;
  parts.make_translator = [](const PipelineConfig& cfg) { return mt::make_translator(cfg.mt_provider, cfg.mt_model); };
  parts.make_recogniser = [](const std::filesystem::path& model, const std::optional<std::string>& lang)
      -> Result<std::unique_ptr<Recogniser>, AsrError> {
    auto w = asr::WhisperLocal::create(model.string(), lang);
    if (!w) return fail(std::move(w).error());
    // The engine is moved into the recogniser, which owns it for as long as the caller keeps the
    // pointer.
    return std::unique_ptr<Recogniser>(new WhisperRecogniser(std::move(*w)));
  };
  parts.capture_devices = audio::make_pulse_capture_device;
  parts.report_event = report_usage;
  return parts;
}

WorkerEnd run_pipeline(PipelineJob& job) {
  // Built on the first call and reused by later ones; being static, it outlives each run, so a run
  // may keep a reference to it.
  static const WorkerParts parts = default_worker_parts();
  return run_pipeline(job, parts);
}

}  // namespace tavro::app
