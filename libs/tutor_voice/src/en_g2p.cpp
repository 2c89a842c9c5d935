#include "tavro/tutor_voice/en_g2p.hpp"

#include <espeak-ng/speak_lib.h>

#include <mutex>

#include "tavro/core/system_library.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::tutor_voice {
namespace {

// espeak-ng keeps its state in globals: every call goes through this lock.
std::mutex& espeak_lock() {
  static std::mutex m;
  return m;
}

// espeak-ng is opened when the first English converter is made, not linked: only the tutor's
// voice uses it. Set once by EnglishG2p::create, before any converter exists.
struct EspeakCalls {
  decltype(&espeak_Initialize) initialize = nullptr;
  decltype(&espeak_SetVoiceByName) set_voice_by_name = nullptr;
  decltype(&espeak_TextToPhonemes) text_to_phonemes = nullptr;
};
EspeakCalls espeak;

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
    const char* ph = espeak.text_to_phonemes(&p, espeakCHARS_UTF8, espeakPHONEMES_IPA);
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

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// A white-space-free chunk split into words and punctuation marks, one mark per token. A mark
// inside a word stays in it where it belongs to the word: the apostrophe of "don’t", the
// points of "U.S" and "3.5", the separators of "1,000" and "10:30". ASCII apostrophes and
// hyphens are never marks.
std::vector<Piece> split_chunk(std::string_view chunk) {
  std::vector<std::size_t> starts;  // code point boundaries
  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < chunk.size();) {
    starts.push_back(i);
    cps.push_back(next_code_point(chunk, i));
  }
  starts.push_back(chunk.size());
  auto inside = [&](std::size_t k, bool (*ok)(char32_t)) {
    return k > 0 && k + 1 < cps.size() && ok(cps[k - 1]) && ok(cps[k + 1]);
  };
  auto wordish = [](char32_t c) { return !is_punctuation(c); };
  auto joins = [&](std::size_t k) {
    switch (cps[k]) {
      case U'’': case U'.': return inside(k, +wordish);
      case U',': case U':': return inside(k, &is_digit);
      default: return false;
    }
  };
  std::vector<Piece> out;
  auto piece = [&](std::size_t from, std::size_t to, bool mark) {
    out.push_back({chunk.substr(starts[from], starts[to] - starts[from]), mark});
  };
  std::size_t word = cps.size();  // where the current word began; none when size()
  for (std::size_t k = 0; k < cps.size(); ++k) {
    if (is_punctuation(cps[k]) && !joins(k)) {
      if (word != cps.size()) piece(word, k, false);
      word = cps.size();
      piece(k, k + 1, true);
    } else if (word == cps.size()) {
      word = k;
    }
  }
  if (word != cps.size()) piece(word, cps.size(), false);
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
    auto lib = SystemLibrary::open(TAVRO_ESPEAK_NG_SONAME);
    if (!lib) return "espeak-ng: " + lib.error();
    EspeakCalls calls;
    if (!lib->bind(calls.initialize, "espeak_Initialize") || !lib->bind(calls.set_voice_by_name, "espeak_SetVoiceByName") ||
        !lib->bind(calls.text_to_phonemes, "espeak_TextToPhonemes"))
      return std::string("espeak-ng: " TAVRO_ESPEAK_NG_SONAME " lacks a function this program calls");
    espeak = calls;
    if (espeak.initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) < 0)
      return std::string("espeak-ng: cannot start (is espeak-ng-data installed?)");
    if (espeak.set_voice_by_name("en-us") != EE_OK) return std::string("espeak-ng: no American English voice");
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
