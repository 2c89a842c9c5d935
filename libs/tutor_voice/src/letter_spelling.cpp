/*
 * Joins the phonemes of a tokenized text into one string, rebuilding those of all-letter tokens
 * whose phonemes have a space inside. join_token_phonemes walks the tokens in order and asks
 * should_spell about each; a token it picks is spelled from its text by spell_letters, which tries
 * letter pairs before single letters. The others keep the phonemes they came with, and whitespace
 * follows either way. Classification and lowercasing share one cached locale.
 */
#include "tavro/tutor_voice/letter_spelling.hpp"

#include <locale.h>
#include <wctype.h>

#include <string_view>

#include "tavro/core/unicode.hpp"

namespace tavro::tutor_voice {
namespace {

// Unicode classification and case mapping come from the C library's UTF-8 locale, whatever
// locale the process runs in.
locale_t utf8_locale() {
  // Created once and kept for the process. If creation fails, the null result is kept too:
  // non-ASCII characters then count as non-letters and keep their case.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  // No letter lies between U+0080 and U+00A9; U+00AA is the first one past ASCII.
  if (c < 0xAA) return false;
  const locale_t loc = utf8_locale();
  return loc != static_cast<locale_t>(nullptr) && iswalpha_l(static_cast<wint_t>(c), loc);
}

char32_t to_lower(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
  const locale_t loc = utf8_locale();
  return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

std::string_view letter_phonemes(char32_t c) {
  switch (c) {
    case U'a': return "ɑ";
    case U'b': return "b";
    case U'c': return "k";
    case U'd': return "d";
    case U'e': return "ɛ";
    case U'f': return "f";
    case U'g': return "ɡ";
    case U'h': return "h";
    case U'i': return "i";
    case U'j': return "dʒ";
    case U'k': return "k";
    case U'l': return "l";
    case U'm': return "m";
    case U'n': return "n";
    case U'o': return "oʊ";
    case U'p': return "p";
    case U'q': return "k";
    case U'r': return "ɹ";
    case U's': return "s";
    case U't': return "t";
    case U'u': return "u";
    case U'v': return "v";
    case U'w': return "w";
    case U'x': return "ks";
    case U'y': return "i";
    case U'z': return "z";
    default: return "";
  }
}

std::string_view pair_phonemes(char32_t a, char32_t b) {
  if (b == U'h') {
    switch (a) {
      case U'c': return "tʃ";
      case U'p': return "f";
      case U's': return "ʃ";
      case U't': return "θ";
      default: return "";
    }
  }
  return a == U'q' && b == U'u' ? "kw" : "";
}

bool is_vowel_letter(char32_t c) {
  return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u' || c == U'y';
}

}  // namespace

// "phone" gives "fˈoʊnɛ": ph is taken as a pair, o is the first single vowel and gets the mark,
// the final e goes without. A letter outside a to z, such as é, adds nothing.
std::string spell_letters(std::string_view word) {
  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < word.size();) cps.push_back(to_lower(next_code_point(word, i)));
  std::string out;
  bool stressed = false;
  for (std::size_t k = 0; k < cps.size(); ++k) {
    if (k + 1 < cps.size()) {
      if (auto pair = pair_phonemes(cps[k], cps[k + 1]); !pair.empty()) {
        // A pair never takes the stress mark, not even the u of "qu".
        out += pair;
        ++k;
        continue;
      }
    }
    if (!stressed && is_vowel_letter(cps[k])) {
      out += "ˈ";
      stressed = true;
    }
    out += letter_phonemes(cps[k]);
  }
  return out;
}

bool should_spell(const G2pToken& token) {
  if (token.text.empty()) return false;
  for (std::size_t i = 0; i < token.text.size();) {
    if (!is_letter(next_code_point(token.text, i))) return false;
  }
  // Trimming first makes only a space between phonemes count. Absent phonemes act as empty ones,
  // so such a token is not spelled.
  const std::string_view p = trim(token.phonemes ? std::string_view(*token.phonemes) : std::string_view());
  return p.find(' ') != std::string_view::npos;
}

std::string join_token_phonemes(const std::vector<G2pToken>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    if (should_spell(t)) {
      out += spell_letters(t.text);
    } else if (t.phonemes) {
      out += *t.phonemes;
    }
    out += t.whitespace;
  }
  return out;
}

}  // namespace tavro::tutor_voice
