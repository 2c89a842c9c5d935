#include "tavro/tutor_voice/en_g2p.hpp"

#include <espeak-ng/speak_lib.h>

#include <mutex>

#include "tavro/core/unicode.hpp"

namespace tavro::tutor_voice {
namespace {

// espeak-ng keeps its state in globals: every call goes through this lock.
std::mutex& espeak_lock() {
  static std::mutex m;
  return m;
}

bool is_punctuation(char32_t c) {
  if (c < 0x80) return (c >= 0x21 && c <= 0x2F && c != U'\'' && c != U'-') || (c >= 0x3A && c <= 0x40) ||
                       (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
  switch (c) {
    case U'—': case U'–': case U'…': case U'“': case U'”': case U'‘': case U'’':
    case U'«': case U'»': case U'¡': case U'¿':
      return true;
    default:
      return false;
  }
}

std::string espeak_phonemes(const std::string& word) {
  std::lock_guard lock(espeak_lock());
  std::string out;
  const void* p = word.c_str();
  while (p != nullptr) {
    const char* ph = espeak_TextToPhonemes(&p, espeakCHARS_UTF8, espeakPHONEMES_IPA);
    if (ph == nullptr) break;
    const std::string_view piece = trim(ph);
    if (piece.empty()) continue;
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return normalize_espeak_ipa(out);
}

struct Piece {
  std::string_view text;
  bool punctuation;
};

// A white-space-free chunk: leading and trailing punctuation marks become tokens of their
// own, one mark each; the rest is the word.
std::vector<Piece> split_chunk(std::string_view chunk) {
  std::vector<std::size_t> starts;  // code point boundaries
  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < chunk.size();) {
    starts.push_back(i);
    cps.push_back(next_code_point(chunk, i));
  }
  starts.push_back(chunk.size());
  std::size_t lo = 0, hi = cps.size();
  while (lo < hi && is_punctuation(cps[lo])) ++lo;
  while (hi > lo && is_punctuation(cps[hi - 1])) --hi;
  std::vector<Piece> out;
  auto mark = [&](std::size_t k) { out.push_back({chunk.substr(starts[k], starts[k + 1] - starts[k]), true}); };
  for (std::size_t k = 0; k < lo; ++k) mark(k);
  if (lo < hi) out.push_back({chunk.substr(starts[lo], starts[hi] - starts[lo]), false});
  for (std::size_t k = hi; k < cps.size(); ++k) mark(k);
  return out;
}

}  // namespace

std::string normalize_espeak_ipa(std::string_view ipa) {
  std::string out;
  out.reserve(ipa.size());
  std::size_t i = 0;
  while (i < ipa.size()) {
    const char32_t c = next_code_point(ipa, i);
    if (c == 0x0361 || c == 0x035C || c == 0x200D) continue;  // tie bars, zero-width joiner
    if (c == U'ʃ' && out.ends_with('t')) {
      out.pop_back();
      append_utf8(out, U'ʧ');
    } else if (c == U'ʒ' && out.ends_with('d')) {
      out.pop_back();
      append_utf8(out, U'ʤ');
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

Result<EnglishG2p> EnglishG2p::create() {
  static const std::string error = [] {
    std::lock_guard lock(espeak_lock());
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) < 0)
      return std::string("espeak-ng: cannot start (is espeak-ng-data installed?)");
    if (espeak_SetVoiceByName("en-us") != EE_OK) return std::string("espeak-ng: no American English voice");
    return std::string();
  }();
  if (!error.empty()) return fail(error);
  return EnglishG2p();
}

std::vector<G2pToken> EnglishG2p::tokenize(std::string_view text) const {
  std::vector<G2pToken> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    // One chunk of non-space characters, then the white space after it.
    const std::size_t start = i;
    std::size_t end = i;
    while (end < text.size()) {
      std::size_t next = end;
      if (is_white_space(next_code_point(text, next))) break;
      end = next;
    }
    std::size_t after = end;
    while (after < text.size()) {
      std::size_t next = after;
      if (!is_white_space(next_code_point(text, next))) break;
      after = next;
    }
    const auto pieces = split_chunk(text.substr(start, end - start));
    if (pieces.empty()) {  // white space at the very start
      tokens.push_back({"", std::nullopt, std::string(text.substr(end, after - end))});
    }
    for (const auto& piece : pieces) {
      G2pToken t;
      t.text = std::string(piece.text);
      if (piece.punctuation) {
        t.phonemes = t.text;
      } else {
        std::string ph = espeak_phonemes(t.text);
        if (!ph.empty()) t.phonemes = std::move(ph);
      }
      tokens.push_back(std::move(t));
    }
    tokens.back().whitespace = std::string(text.substr(end, after - end));
    i = after;
  }
  return tokens;
}

}  // namespace tavro::tutor_voice
