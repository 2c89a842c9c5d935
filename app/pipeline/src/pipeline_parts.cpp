// The real pieces of a caption run.
#include "tavro/app/pipeline_parts.hpp"

#include "tavro/app/pipeline_worker.hpp"
#include "tavro/app/gemini_key.hpp"
#include "tavro/audio/pulse_capture_device.hpp"
#include "tavro/store/writes.hpp"
#include "usage.hpp"

namespace tavro::app {
namespace {

// Fills the table of functions through which a caption run reaches its engines, capture devices,
// session store and usage reports. default_pipeline_parts only stores callables, so building the
// table loads no model; that waits until a run calls make_recogniser. The adapter class owns a
// Whisper engine and forwards each transcription to it, so callers can hold it as a plain
// Recogniser.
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

void report_usage(std::string_view name, Json props) { (void)cloud::report_event(std::string(name), props); }

PipelineParts default_pipeline_parts() {
  PipelineParts parts;
  parts.make_translator = [](const PipelineConfig& cfg) { return make_translator(cfg.mt_provider, cfg.mt_model); };
  parts.make_recogniser = [](const std::filesystem::path& model, const std::optional<std::string>& lang)
      -> Result<std::unique_ptr<Recogniser>, AsrError> {
    auto w = asr::WhisperLocal::create(model.string(), lang);
    // A failed creation comes back as an error value before any recogniser exists; the worker then
    // shows its error status and ends early.
    if (!w) return fail(std::move(w).error());
    return std::unique_ptr<Recogniser>(new WhisperRecogniser(std::move(*w)));
  };
  parts.capture_devices = audio::make_pulse_capture_device;
  parts.has_gemini_key = has_gemini_key;
  parts.open_session = [](store::HistoryStore& s, const std::string& from, const std::string& to, std::int64_t now) {
    // The store takes the time first, the part takes it last; from and to share a type, so
    // swapping them would still compile.
    return store::open_session(s, now, from, to);
  };
  parts.close_session = [](store::HistoryStore& s, std::int64_t id, std::int64_t now) {
    return store::close_session(s, id, now);
  };
  parts.report_event = report_usage;
  return parts;
}

}  // namespace tavro::app
