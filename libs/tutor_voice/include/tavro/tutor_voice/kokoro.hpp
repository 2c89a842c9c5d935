#pragma once
// The Kokoro speech model on ONNX Runtime: text to phonemes (Spanish by rule, English through
// espeak-ng), phonemes to token ids through the model's vocabulary, the voice's style row
// chosen by the id count, and one model run that gives mono float samples at 24 kHz.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/result.hpp"
#include "tavro/tutor_voice/en_g2p.hpp"
#include "tavro/tutor_voice/phoneme_ids.hpp"
#include "tavro/tutor_voice/speech_engine.hpp"
#include "tavro/tutor_voice/voice_cache.hpp"

namespace tavro::tutor_voice {

// The model takes at most this many ids between its two 0 pads.
inline constexpr std::size_t kMaxIds = 510;

// 0, the ids (the first 510 when there are more), 0.
std::vector<std::int64_t> pad_ids(const std::vector<std::int64_t>& ids);

class Kokoro final : public SpeechEngine {
 public:
  // Opens the model session, reads the vocabulary from config.json and starts the English
  // converter; the voice archive is only opened when a voice is first used.
  static Result<std::unique_ptr<Kokoro>> load(const std::filesystem::path& model, const std::filesystem::path& voices,
                                              const std::filesystem::path& config, VoiceCache& cache = voice_cache());
  ~Kokoro() override;

  Result<std::vector<float>> synthesize(std::string_view text, std::string_view voice, float speed,
                                        std::string_view lang) override;

  // The stages of synthesize, for measurements and tests.
  std::string phonemize(std::string_view text, std::string_view lang) const;
  std::vector<std::int64_t> token_ids(std::string_view phonemes) const;
  Result<std::vector<float>> style(std::string_view voice, std::uint64_t n_ids);
  Result<std::vector<float>> run(const std::vector<std::int64_t>& padded, const std::vector<float>& style, float speed);

  const PhonemeVocab& vocab() const { return vocab_; }

 private:
  struct Session;
  Kokoro(std::unique_ptr<Session> session, std::filesystem::path voices, PhonemeVocab vocab, EnglishG2p g2p,
         VoiceCache& cache);

  std::unique_ptr<Session> session_;
  std::filesystem::path voices_path_;
  PhonemeVocab vocab_;
  EnglishG2p g2p_;
  VoiceCache* cache_;
};

}  // namespace tavro::tutor_voice
