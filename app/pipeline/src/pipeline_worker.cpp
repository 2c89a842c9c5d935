// The body of the caption pipeline's worker thread.
#include "tavro/app/pipeline_worker.hpp"

#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

#include "tavro/app/app_state.hpp"
#include "tavro/app/payloads.hpp"
#include "tavro/app/pipeline_texts.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/audio/capture.hpp"
#include "tavro/audio/speech_segmenter.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/mt/rolling_context.hpp"
#include "tavro/store/writes.hpp"
#include "usage.hpp"

namespace tavro::app {
namespace {

using Clock = std::chrono::steady_clock;

// How long the utterance a stop flushes may wait on its translation. A translation already
// waiting when the stop comes is cut at once: a stop never waits on a provider.
constexpr auto kFlushTranslationBudget = std::chrono::milliseconds(500);
// The longest wait for a chunk before the stop flag is read again. Audio comes several times
// within it; a shorter one only wakes this thread for nothing between the capture's blocks.
constexpr auto kStopCheck = std::chrono::milliseconds(200);

std::uint64_t ms_since(Clock::time_point t) {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  return d < 0 ? 0 : static_cast<std::uint64_t>(d);
}

std::string clock_text() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms));
  return buf;
}

// One run's state, all on the worker thread.
class CaptionRun {
 public:
  CaptionRun(PipelineJob& job, const PipelineParts& parts) : job_(job), parts_(parts), events_(*job.events) {}

  // Builds the engines, then captions every utterance until asked to stop or the capture ends.
  WorkerEnd caption_until_stopped();

 private:
  void status(std::string_view s) {
    job_.last_status = s;
    emit_overlay_status(events_, s);
  }
  bool paused() const { return job_.paused && job_.paused->load(); }
  // Whether a translation may still be waited for: until the stop, and then only for the
  // flushed utterance, within its budget.
  bool may_translate() const {
    if (!job_.stop->load()) return true;
    return flush_deadline_ && Clock::now() < *flush_deadline_;
  }
  // Back to waiting for speech: live, unless the pause shortcut holds every chunk.
  void settle(std::string_view s = texts::kLive) { status(paused() ? texts::kPaused : s); }
  bool build_translator();
  void handle(const audio::SegmentEvent& ev);
  void handle_segment(const audio::SpeechSegment& seg);

  PipelineJob& job_;
  const PipelineParts& parts_;
  EventSink& events_;
  std::unique_ptr<mt::Translator> translator_;
  std::unique_ptr<Recogniser> recogniser_;
  mt::RollingContext context_;
  std::optional<std::string> previous_caption_;  // the last trimmed transcript shown
  std::optional<Clock::time_point> flush_deadline_;  // set once the stop was seen
};

bool CaptionRun::build_translator() {
  const auto& cfg = job_.config;
  if (cfg.no_translate) {
    diag("pipeline", "NO_TRANSLATE: pulando tradução (mostra transcrição direto)");
    return true;
  }
  auto built = parts_.make_translator(cfg);
  if (built) {
    translator_ = std::move(*built);
    translator_->set_keep_going([this] { return may_translate(); });
    return true;
  }
  switch (built.error().kind) {
    case TranslatorBuildError::Kind::NoSessionToken:
      // Without a signed-in account the cloud provider cannot translate; say so.
      status(texts::kSignInNeeded);
      break;
    case TranslatorBuildError::Kind::NoGeminiKey:
      diag("pipeline", "gemini BYO: chave não configurada");
      status(texts::kAddGeminiKey);
      break;
    case TranslatorBuildError::Kind::NoLocalEngine:
      diag("pipeline", "motor local: " + std::string(texts::kLocalEngineUnavailable));
      if (!job_.automatic && parts_.report_event) parts_.report_event("sessao_falhou", usage_props("motivo", "sem_motor_local"));
      status(texts::kChooseCloud);
      break;
  }
  return false;
}

WorkerEnd CaptionRun::caption_until_stopped() {
  const auto& cfg = job_.config;
  diag("pipeline", "iniciando (" + cfg.whisper_model_id + ")");
  events_.emit("overlay:langs", to_json(LangsPayload{cfg.whisper_lang.value_or("auto"), cfg.lang_to}));
  status(texts::kLoading);

  if (!build_translator()) return WorkerEnd::EndedEarly;

  auto recogniser = parts_.make_recogniser(job_.model_path, cfg.whisper_lang);
  if (!recogniser) {
    diag("pipeline", "whisper: " + recogniser.error().display());
    status(texts::kAsrError);
    return WorkerEnd::EndedEarly;
  }
  recogniser_ = std::move(*recogniser);

  const audio::AudioSource source = audio::audio_source_from_config(cfg.source);
  audio::CaptureSources sources(parts_.capture_devices);
  auto started = audio::start_capture(sources, source);
  if (!started) {
    diag("pipeline", "captura: " + started.error().display());
    status(audio::sound_server_unreachable(started.error()) ? texts::kCaptureNoServer : texts::kCaptureError);
    return WorkerEnd::EndedEarly;
  }
  audio::ChunkReceiver queue = std::move(*started);

  audio::SpeechSegmenter segmenter(audio::EnergyVad(audio::VadConfig{cfg.rms, 3, cfg.end_sil_ms}), source,
                                   cfg.max_seg_ms);
  if (parts_.report_event) parts_.report_event("sessao_iniciada", usage_props("provedor", cfg.mt_provider));
  settle();

  bool capture_lost = false;
  while (true) {
    if (job_.stop->load()) {
      flush_deadline_ = Clock::now() + kFlushTranslationBudget;
      if (auto seg = segmenter.flush()) handle_segment(*seg);
      break;
    }
    audio::AudioChunk chunk;
    // Waits for the next chunk rather than polling for it: a capture listening to silence for
    // hours wakes this thread only when audio arrives, and a stop is seen within the wait.
    const auto taken = queue.take_for(chunk, kStopCheck);
    if (taken == audio::TakeStatus::Item) {
      if (paused()) {
        segmenter.discard();
        continue;
      }
      for (const auto& ev : segmenter.push(chunk)) handle(ev);
    } else if (taken == audio::TakeStatus::Empty) {
      continue;
    } else {
      if (auto seg = segmenter.flush()) handle_segment(*seg);
      capture_lost = true;
      break;
    }
  }

  audio::stop_capture(sources, source);
  status(texts::kStopped);
  diag("pipeline", "parado");
  if (capture_lost) {
    // The sound server or the device went away: tell the user rather than sit silent.
    diag("pipeline", "captura encerrada");
    status(texts::kCaptureLost);
    return WorkerEnd::CaptureLost;
  }
  return WorkerEnd::Stopped;
}

void CaptionRun::handle(const audio::SegmentEvent& ev) {
  if (ev.kind == audio::SegmentEvent::Kind::SpeechStart) {
    status(texts::kTranscribing);
  } else {
    handle_segment(ev.segment);
  }
}

void CaptionRun::handle_segment(const audio::SpeechSegment& seg) {
  const auto& cfg = job_.config;
  const auto asr_start = Clock::now();
  auto heard = recogniser_->transcribe(seg.samples, audio::kTargetRate);
  if (!heard) {
    diag("pipeline", "ASR: " + heard.error().display());
    settle();
    return;
  }
  const std::uint64_t asr_ms = ms_since(asr_start);
  // The translator and the overlay get Whisper's text as it came; the repeat check, the
  // untranslated fallback and the history keep it trimmed.
  const std::string& as_heard = heard->text;
  const std::string trimmed(trim(as_heard));
  if (transcript_is_silence(trimmed)) {
    settle(texts::kSilence);
    return;
  }
  // A repeat shows nothing new, but the recognition it needed is over.
  if (previous_caption_ && *previous_caption_ == trimmed) {
    settle();
    return;
  }
  previous_caption_ = trimmed;

  const auto mt_start = Clock::now();
  mt::TranslateRequest req{as_heard, context_.entries(), heard->language.value_or("auto"), cfg.lang_to, std::nullopt};
  std::string translated = trimmed;
  if (translator_) {
    auto r = translator_->translate(req);
    // Cut by a stop, or answered only after it: the utterance fails like any translation, so
    // no caption reaches the overlay or the history once the user stopped.
    if (!may_translate()) {
      diag("pipeline", "MT: interrompida pela parada");
      status(texts::kMtError);
      return;
    }
    if (!r) {
      diag("pipeline", "MT: " + r.error().display());
      // The reason and its fix go where the user looks, not only to the terminal.
      status(std::string(texts::kMtError) + std::string(texts::kMtErrorReason) + excerpt(r.error().display()));
      return;
    }
    translated = std::move(*r);
  }
  const std::uint64_t mt_ms = ms_since(mt_start);
  settle();
  const std::uint64_t e2e_ms = ms_since(seg.start);
  diag_line(timing_line(clock_text(), asr_ms, mt_ms, e2e_ms));
  events_.emit("caption:final", to_json(CaptionPayload{as_heard, translated, asr_ms, mt_ms, e2e_ms}));

  if (job_.store && history_get_enabled()) {
    store::NewCapture cap{job_.session_id, "audio", trimmed, translated, req.from, cfg.lang_to, cfg.mt_provider,
                          now_epoch_ms()};
    (void)store::save_caption(*job_.store, cap);
  }
  context_.push(translated);
}

}  // namespace

WorkerEnd run_pipeline(PipelineJob& job, const PipelineParts& parts) {
  CaptionRun run(job, parts);
  return run.caption_until_stopped();
}

void emit_overlay_status(EventSink& events, std::string_view status) {
  events.emit("overlay:status", overlay_status_payload(std::string(status)));
}

}  // namespace tavro::app
