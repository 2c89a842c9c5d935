#pragma once
// English text to the speech model's IPA phonemes through espeak-ng's library (American
// English, IPA output), one token at a time so each word keeps its own phonemes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/result.hpp"

namespace tavro::tutor_voice {

struct G2pToken {
  std::string text;                     // as written
  std::optional<std::string> phonemes;  // none: the token is silent
  std::string whitespace;               // what followed it in the input
};

class EnglishG2p {
 public:
  // Starts espeak-ng once per process (no audio, no thread of its own) with the American voice.
  static Result<EnglishG2p> create();

  // Tokens cover the text in order: words (with inner apostrophes, hyphens, digits) carry
  // espeak-ng's phonemes, punctuation marks stand for themselves.
  std::vector<G2pToken> tokenize(std::string_view text) const;

 private:
  EnglishG2p() = default;
};

// espeak-ng's IPA in the symbols the model's vocabulary uses (single-character affricates,
// no tie bars).
std::string normalize_espeak_ipa(std::string_view ipa);

}  // namespace tavro::tutor_voice
