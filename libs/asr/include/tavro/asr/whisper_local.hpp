#pragma once
// Local speech recognition with whisper.cpp: the model is loaded once per pipeline run and
// one decoding state is reused for every segment of that run.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "tavro/core/pipeline_errors.hpp"
#include "tavro/core/result.hpp"

struct whisper_context;
struct whisper_state;

namespace tavro::asr {

struct Transcription {
  std::string text;                     // trimmed
  std::optional<std::string> language;  // the configured code, never a detected one
};

class WhisperLocal {
 public:
  // model_path is taken as raw bytes: a path that is not UTF-8 is refused, not mangled.
  static Result<WhisperLocal, AsrError> create(const std::string& model_path,
                                               std::optional<std::string> language);

  Result<Transcription, AsrError> transcribe(std::span<const std::int16_t> samples,
                                             std::uint32_t sample_rate);

  const std::optional<std::string>& language() const { return language_; }

  WhisperLocal(WhisperLocal&&) noexcept = default;
  WhisperLocal& operator=(WhisperLocal&&) noexcept = default;
  ~WhisperLocal();

 private:
  struct StateDeleter {
    void operator()(whisper_state* s) const;
  };
  WhisperLocal(std::shared_ptr<whisper_context> ctx, whisper_state* state,
               std::optional<std::string> language);

  // Declared before the state so the state is freed first.
  std::shared_ptr<whisper_context> ctx_;
  std::unique_ptr<whisper_state, StateDeleter> state_;
  std::optional<std::string> language_;
};

}  // namespace tavro::asr
