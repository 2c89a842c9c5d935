// What the worker drops before translating, and its per-caption timing line.
#include <locale.h>
#include <wctype.h>

#include "tavro/app/pipeline_worker.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::app {
namespace {

// Unicode letters and digits, through the C.UTF-8 character classes; without that locale,
// everything outside ASCII that is not a common punctuation or symbol block counts.
bool is_letter_or_digit(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8) return iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
  const bool symbol = (cp >= 0xA0 && cp <= 0xBF) || cp == 0xD7 || cp == 0xF7 || (cp >= 0x2000 && cp <= 0x206F) ||
                      (cp >= 0x2190 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x303F) ||
                      (cp >= 0xFF00 && cp <= 0xFF0F) || (cp >= 0x1F000 && cp <= 0x1FAFF);
  return !symbol && !is_white_space(cp);
}

}  // namespace

bool transcript_is_silence(std::string_view transcript) {
  std::string_view t = trim(transcript);
  if (t.empty()) return true;
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t at = i;
    char32_t cp = next_code_point(t, at);
    if (cp != '-' && !is_white_space(cp)) break;
    i = at;
  }
  std::string_view r = trim(t.substr(i));
  if (r.empty()) return true;
  bool any = false;
  for (std::size_t at = 0; at < r.size() && !any;) any = is_letter_or_digit(next_code_point(r, at));
  if (!any) return true;
  if (r.front() == '(' && r.back() == ')') return true;
  if (r.front() == '[' && r.back() == ']') return true;
  return false;
}

std::string timing_line(std::string_view clock, std::uint64_t asr_ms, std::uint64_t mt_ms, std::uint64_t e2e_ms) {
  return "[caption " + std::string(clock) + "] ASR " + std::to_string(asr_ms) + "ms · MT " + std::to_string(mt_ms) +
         "ms · processamento " + std::to_string(asr_ms + mt_ms) + "ms · PONTA A PONTA " + std::to_string(e2e_ms) +
         "ms";
}

}  // namespace tavro::app
