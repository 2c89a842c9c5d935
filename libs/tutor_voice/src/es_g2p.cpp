/*
 * Turns Spanish text into IPA in two steps: es_phonemize cuts the text at white space and ASCII
 * punctuation, and es_word_to_ipa converts each piece alone, so no sound rule crosses a word
 * boundary. Inside a word the order matters: letters are lower-cased, to_phones reads them into a
 * phone list and notes a written accent, soften rewrites entries in place, and then the stress
 * position is worked out as an index into that list. No step after to_phones inserts or removes a
 * phone, which keeps those indices valid.
 */
#include "tavro/tutor_voice/es_g2p.hpp"

#include <optional>
#include <vector>

#include "tavro/core/unicode.hpp"

namespace tavro::tutor_voice {
namespace {

constexpr char32_t kTap = U'\u027E';       // ɾ
constexpr char32_t kG = U'\u0261';         // ɡ
constexpr char32_t kCh = U'\u02A7';        // ʧ
constexpr char32_t kPalatal = U'\u029D';   // ʝ
constexpr char32_t kEnye = U'\u0272';      // ɲ
constexpr char32_t kBeta = U'\u03B2';      // β
constexpr char32_t kEth = U'\u00F0';       // ð
constexpr char32_t kGamma = U'\u0263';     // ɣ
constexpr char32_t kStress = U'\u02C8';    // ˈ

// A glide is stored with vowel false, since the flag marks a syllable nucleus: it decides whether
// a word gets a mark and which phone can carry it.
struct Phone {
  char32_t ipa;
  bool vowel;
};

bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Lower-casing for the scripts a Spanish line carries; characters without a rule emit nothing
// whatever their case, so only letters that can reach a rule need mapping.
void append_lower(std::vector<char32_t>& out, char32_t c) {
  if (c >= U'A' && c <= U'Z') {
    out.push_back(c + 0x20);
  } else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
    // Latin-1 capitals sit 0x20 below their small letters, so É (0xC9) becomes é (0xE9); 0xD7 is
    // the multiplication sign.
    out.push_back(c + 0x20);
  } else if (c == 0x130) {  // İ lower-cases to i and a combining dot
    out.push_back(U'i');
    out.push_back(0x307);
  } else {
    out.push_back(c);
  }
}

// No letter, past the end of the word, counts as no vowel, so a final i or u can still be a
// nucleus.
bool is_vowel_letter(std::optional<char32_t> c) {
  if (!c) return false;
  switch (*c) {
    case U'a': case U'e': case U'i': case U'o': case U'u':
    case U'á': case U'é': case U'í': case U'ó': case U'ú': case U'ü':
      return true;
    default:
      return false;
  }
}

bool is_front(std::optional<char32_t> c) {
  return c && (*c == U'e' || *c == U'i' || *c == U'é' || *c == U'í');
}

bool is_vowel_or_glide(char32_t p) {
  return p == U'a' || p == U'e' || p == U'i' || p == U'o' || p == U'u' || p == U'j' || p == U'w';
}

bool is_glide(char32_t p) { return p == U'j' || p == U'w'; }

bool ends_for_penultimate(char32_t c) {
  switch (c) {
    case U'a': case U'e': case U'i': case U'o': case U'u': case U'n': case U's':
    case U'á': case U'é': case U'í': case U'ó': case U'ú': case U'ü':
      return true;
    default:
      return false;
  }
}

// written_stress receives an index into the phone list, not the word, because silent letters and
// digraphs make the two differ; a later accent replaces an earlier one.
std::vector<Phone> to_phones(const std::vector<char32_t>& w, std::optional<std::size_t>& written_stress) {
  std::vector<Phone> ph;
  auto at = [&](std::size_t k) -> std::optional<char32_t> {
    if (k < w.size()) return w[k];
    return std::nullopt;
  };
  auto consonant = [&](char32_t p) { ph.push_back({p, false}); };
  auto vowel = [&](char32_t p) { ph.push_back({p, true}); };

  for (std::size_t i = 0; i < w.size(); ++i) {
    const char32_t c = w[i];
    const auto next = at(i + 1);
    const auto after_next = at(i + 2);
    const bool last_is_vowel = !ph.empty() && ph.back().vowel;
    switch (c) {
      case U'a': case U'e': case U'o':
        vowel(c);
        break;
      case U'á': vowel(U'a'); written_stress = ph.size() - 1; break;
      case U'é': vowel(U'e'); written_stress = ph.size() - 1; break;
      case U'ó': vowel(U'o'); written_stress = ph.size() - 1; break;
      case U'í': vowel(U'i'); written_stress = ph.size() - 1; break;
      case U'ú': vowel(U'u'); written_stress = ph.size() - 1; break;
      case U'i':
        // Beside a vowel, i becomes a glide and forms no nucleus: tierra and aire have two nuclei
        // each. An accented í has its own case, so día keeps both.
        if (is_vowel_letter(next) || last_is_vowel) consonant(U'j');
        else vowel(U'i');
        break;
      case U'u': case U'ü':
        if (is_vowel_letter(next) || last_is_vowel) consonant(U'w');
        else vowel(U'u');
        break;
      case U'y':
        if (is_vowel_letter(next)) consonant(kPalatal);
        else vowel(U'i');
        break;
      case U'b': case U'v': consonant(U'b'); break;
      case U'c':
        if (is_front(next)) {
          consonant(U's');
        } else if (next == U'h') {
          consonant(kCh);
          ++i;
        } else {
          consonant(U'k');
        }
        break;
      case U'd': consonant(U'd'); break;
      case U'f': consonant(U'f'); break;
      case U'g':
        if (is_front(next)) {
          consonant(U'x');
        } else if (next == U'u' && is_front(after_next)) {
          // This u only keeps the g hard, so it is skipped; otherwise guerra would gain a w. With
          // ü the glide is sounded, as in pingüino.
          consonant(kG);
          ++i;
        } else if (next == U'ü' && is_front(after_next)) {
          consonant(kG);
          consonant(U'w');
          ++i;
        } else {
          consonant(kG);
        }
        break;
      case U'j': consonant(U'x'); break;
      case U'k': consonant(U'k'); break;
      case U'l':
        if (next == U'l') {
          consonant(kPalatal);
          ++i;
        } else {
          consonant(U'l');
        }
        break;
      case U'm': case U'n': case U'p': case U't': consonant(c); break;
      case U'ñ': consonant(kEnye); break;
      case U'q':
        consonant(U'k');
        if (next == U'u') ++i;
        break;
      case U'r': {
        // The test is on the letter before, not the phone: honra has the trill after n, pero the
        // tap.
        const auto prev = i > 0 ? std::optional<char32_t>(w[i - 1]) : std::nullopt;
        if (next == U'r') {
          consonant(U'r');
          ++i;
        } else if (i == 0 || prev == U'l' || prev == U'n' || prev == U's') {
          consonant(U'r');
        } else {
          consonant(kTap);
        }
        break;
      }
      case U's': case U'z': consonant(U's'); break;
      case U'w': consonant(U'w'); break;
      case U'x':
        consonant(U'k');
        consonant(U's');
        break;
      default:
        break;  // h and everything else: silent, but still a neighbour
    }
  }
  return ph;
}

void soften(std::vector<Phone>& ph) {
  // The first and last phones lack a neighbour on one side and stay hard: ciudad gives sjuðad.
  // Writing k + 1 < size avoids an unsigned wrap on an empty list.
  for (std::size_t k = 1; k + 1 < ph.size(); ++k) {
    if (!is_vowel_or_glide(ph[k - 1].ipa) || !is_vowel_or_glide(ph[k + 1].ipa)) continue;
    if (ph[k].ipa == U'b') ph[k].ipa = kBeta;
    else if (ph[k].ipa == U'd') ph[k].ipa = kEth;
    else if (ph[k].ipa == kG) ph[k].ipa = kGamma;
  }
}

// Where the stress mark goes: before the onset of the nucleus at s (its glides plus at most
// one consonant, or an obstruent with its liquid).
std::size_t mark_position(const std::vector<Phone>& ph, std::size_t s) {
  // For abuelo, phones a β w e l o with s = 3, k steps back over w to 2, p is 1, and the vowel
  // before it puts the mark there: aˈβwelo.
  std::size_t k = s;
  while (k > 0 && is_glide(ph[k - 1].ipa)) --k;
  if (k == 0) return 0;
  const std::size_t p = k - 1;
  // Two nuclei in a row have no consonant between them to move: teatro gives teˈatɾo.
  if (ph[p].vowel) return p + 1;
  if (p == 0) return 0;
  const char32_t before = ph[p - 1].ipa;
  if (ph[p - 1].vowel || is_vowel_or_glide(before)) return p;
  // An obstruent and its liquid stay together, so abrir gives aˈbɾiɾ; other clusters give up only
  // their last consonant, so constante gives konsˈtante.
  if (is_liquid(ph[p].ipa) && is_obstruent(before)) return p - 1;
  return p;
}

}  // namespace

// The phone s is left out, so s and l split between syllables: islote gives isˈlote.
bool is_obstruent(char32_t p) {
  return p == U'b' || p == U'd' || p == U'f' || p == U'k' || p == U'p' || p == U't' || p == kG || p == kBeta ||
         p == kEth || p == kGamma;
}

bool is_liquid(char32_t p) { return p == U'r' || p == U'l' || p == kTap; }

std::string es_word_to_ipa(std::string_view word) {
  std::vector<char32_t> w;
  for (std::size_t i = 0; i < word.size();) append_lower(w, next_code_point(word, i));
  if (w.empty()) return {};

  std::optional<std::size_t> written_stress;
  std::vector<Phone> ph = to_phones(w, written_stress);
  soften(ph);

  std::vector<std::size_t> nuclei;
  for (std::size_t k = 0; k < ph.size(); ++k)
    if (ph[k].vowel) nuclei.push_back(k);

  std::optional<std::size_t> mark_at;
  // With a single nucleus there is no mark, even under a written accent: más gives mas.
  if (nuclei.size() >= 2) {
    std::size_t s;
    // The written accent outranks the ending. Without one, casas ends in s and gives ˈkasas, while
    // ciudad ends in d and gives sjuˈðad.
    if (written_stress) s = *written_stress;
    else if (ends_for_penultimate(w.back())) s = nuclei[nuclei.size() - 2];
    else s = nuclei.back();
    mark_at = mark_position(ph, s);
  }

  std::string out;
  for (std::size_t k = 0; k <= ph.size(); ++k) {
    if (mark_at && *mark_at == k) append_utf8(out, kStress);
    if (k < ph.size()) append_utf8(out, ph[k].ipa);
  }
  return out;
}

std::string es_phonemize(std::string_view text) {
  std::string out;
  std::size_t i = 0, piece_start = 0;
  auto flush = [&](std::size_t end) {
    if (end > piece_start) {
      std::string ipa = es_word_to_ipa(text.substr(piece_start, end - piece_start));
      // Digits have no rule, so "tengo 3 gatos" yields two words with one space between them, not
      // two.
      if (!ipa.empty()) {
        if (!out.empty()) out += ' ';
        out += ipa;
      }
    }
  };
  while (i < text.size()) {
    // Decoding moves i past the character, so its start is kept to end the word before the
    // separator.
    const std::size_t at = i;
    const char32_t c = next_code_point(text, i);
    if (is_white_space(c) || is_ascii_punctuation(c)) {
      flush(at);
      piece_start = i;
    }
  }
  flush(text.size());
  return out;
}

}  // namespace tavro::tutor_voice
