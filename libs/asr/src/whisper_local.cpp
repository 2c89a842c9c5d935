/*
 * Loads a speech model, gives it one decoding state and turns 16 kHz samples into text with the
 * pair. Library failures, whether thrown, returned as null or returned as a nonzero code, become
 * an AsrError: unavailable while loading, failed while transcribing. The reason is usually found
 * in a per-thread slot filled by the log hooks, so it is emptied before the load and before each
 * decode, then read on the same thread. Each decode overwrites the shared state, so calls on one
 * object must not overlap.
 */
#include "tavro/asr/whisper_local.hpp"

#include <ggml-backend.h>
#include <whisper.h>

#include <malloc.h>

#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "segment_text.hpp"
#include "tavro/asr/thread_count.hpp"
#include "tavro/asr/whisper_log.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::asr {
namespace {

// The distribution's ggml finds its compute backends (the CPU one included) as plug-ins at
// run time; without loading them first the library aborts the process on the first model.
void load_backends_once() {
  static std::once_flag once;
  // Threads that arrive during the first load wait here until it has finished.
  std::call_once(once, [] { ggml_backend_load_all(); });
}

// The library says why only through its log; fall back on what the file system can tell.
std::string load_error_text(const std::string& path) {
  std::string logged = take_last_whisper_error();
  if (!logged.empty()) return logged;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return "arquivo não encontrado: " + path;
  return "whisper_init_from_file_with_params_no_state falhou: " + path;
}

}  // namespace

// If one segment ends in byte C3 and the next starts with A9, joining first yields a whole "é";
// repairing each alone would spoil both halves.
std::string join_segment_texts(std::span<const std::string_view> segments) {
  std::string joined;
  for (std::string_view seg : segments) joined += seg;
  return std::string(trim(to_valid_utf8(joined)));
}

void WhisperLocal::StateDeleter::operator()(whisper_state* s) const {
  if (s) whisper_free_state(s);
}

WhisperLocal::WhisperLocal(std::shared_ptr<whisper_context> ctx, whisper_state* state,
                           std::optional<std::string> language)
    : ctx_(std::move(ctx)), state_(state), language_(std::move(language)) {}

WhisperLocal::~WhisperLocal() = default;

Result<WhisperLocal, AsrError> WhisperLocal::create(const std::string& model_path,
                                                    std::optional<std::string> language) {
  // Hooked before the backends load, so that their messages also reach the diagnostics.
  install_whisper_log_hooks();
  load_backends_once();
  if (!is_valid_utf8(model_path))
    return fail(AsrError::unavailable("caminho do modelo inválido (não-UTF8)"));

  whisper_context_params cparams = whisper_context_default_params();
  cparams.use_gpu = true;  // no effect in the CPU-only library
  cparams.flash_attn = false;
  cparams.gpu_device = 0;
  cparams.dtw_token_timestamps = false;

  // Drops an older error left on this thread, which load_error_text would otherwise report as the
  // cause of this failure.
  take_last_whisper_error();
  whisper_context* raw = nullptr;
  try {
    // Loads the model without a built-in state, since a separate one is created below.
    raw = whisper_init_from_file_with_params_no_state(model_path.c_str(), cparams);
  } catch (const std::exception& e) {
    return fail(AsrError::unavailable(std::string("carregar modelo: ") + e.what()));
  } catch (...) {
    return fail(AsrError::unavailable("carregar modelo: erro desconhecido"));
  }
  if (!raw) return fail(AsrError::unavailable("carregar modelo: " + load_error_text(model_path)));
  // From here on, every early return frees the model through this pointer.
  std::shared_ptr<whisper_context> ctx(raw, whisper_free);

  whisper_state* state = nullptr;
  try {
    state = whisper_init_state(ctx.get());
  } catch (const std::exception& e) {
    return fail(AsrError::unavailable(std::string("criar estado: ") + e.what()));
  } catch (...) {
    return fail(AsrError::unavailable("criar estado: erro desconhecido"));
  }
  if (!state) {
    std::string why = take_last_whisper_error();
    if (why.empty()) why = "whisper_init_state falhou";
    return fail(AsrError::unavailable("criar estado: " + why));
  }
  // Loading leaves freed memory behind in the loading thread's heap (the file's reading, the
  // vocabulary's building); the C library would keep it for the rest of the run.
  ::malloc_trim(0);
  return WhisperLocal(std::move(ctx), state, std::move(language));
}

Result<Transcription, AsrError> WhisperLocal::transcribe(std::span<const std::int16_t> samples,
                                                         std::uint32_t sample_rate) {
  if (sample_rate != 16000)
    return fail(AsrError::failed("whisper espera 16 kHz, recebido " + std::to_string(sample_rate) +
                                 " Hz"));

  // Scales to the floats whisper takes: 32767 becomes 1.0, 16384 about 0.5, and -32768 falls just
  // below -1.0.
  std::vector<float> pcm(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    pcm[i] = static_cast<float>(samples[i]) / 32767.0f;

  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.greedy.best_of = 1;
  // Borrowed from language_, which outlives the call; null makes whisper detect the language
  // itself.
  p.language = language_ ? language_->c_str() : nullptr;
  p.print_special = false;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  // A zero step turns off whisper's retries at higher temperatures, so a poor decode is not
  // repeated.
  p.temperature_inc = 0.0f;
  p.n_threads = whisper_threads();

  take_last_whisper_error();
  int rc = 0;
  try {
    rc = whisper_full_with_state(ctx_.get(), state_.get(), p, pcm.data(),
                                 static_cast<int>(pcm.size()));
  } catch (const std::exception& e) {
    return fail(AsrError::failed(std::string("full: ") + e.what()));
  } catch (...) {
    return fail(AsrError::failed("full: erro desconhecido"));
  }
  if (rc != 0) {
    std::string why = take_last_whisper_error();
    if (why.empty()) why = "whisper_full_with_state devolveu " + std::to_string(rc);
    return fail(AsrError::failed("full: " + why));
  }

  // These views point into text owned by the state, so they must be joined before the next decode
  // replaces it. With no segments the result is an empty text, not an error.
  std::vector<std::string_view> segments;
  const int n = whisper_full_n_segments_from_state(state_.get());
  for (int i = 0; i < n; ++i) {
    const char* seg = whisper_full_get_segment_text_from_state(state_.get(), i);
    if (seg) segments.emplace_back(seg);
  }
  return Transcription{join_segment_texts(segments), language_};
}

}  // namespace tavro::asr
