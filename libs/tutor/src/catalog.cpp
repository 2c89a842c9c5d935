/*
 * Serves the personas and themes compiled into the program, translates CEFR codes to level numbers
 * and back, and picks the per-language variant of a text or list. Nothing is cached: every persona
 * or theme lookup parses the embedded texts again. A text that fails to parse ends the process, so
 * callers have only "not found" to handle. The functions ending in _for return views or references
 * into the record passed in, which must therefore outlive the result.
 */
#include "tavro/tutor/catalog.hpp"

#include <cstdio>
#include <cstdlib>

#include "embedded_content.hpp"
#include "tavro/tutor/content_reader.hpp"

namespace tavro::tutor {
namespace {

// The embedded texts are part of the build: one that does not read is a defect of the program.
[[noreturn]] void content_defect(std::string_view what, const std::string& why) {
  // A string_view need not end in a null byte, so its length is passed as the precision, which
  // printf expects as an int.
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(), why.c_str());
  std::fflush(stderr);
  std::abort();
}

MoodsFile read_moods() {
  auto file = read_moods_toml(embedded::moods_text());
  if (!file) content_defect("content/moods.toml must parse", file.error());
  return std::move(file).value();
}

// The maps compare with std::less<>, so a string_view is looked up without building a std::string.
// The match is exact: an entry "pt-BR" is not found by "pt-br".
template <class Map>
auto find_lang(const Map& lang, std::string_view code) {
  return lang.find(code);
}

}  // namespace

std::vector<Mood> moods() { return read_moods().mood; }

std::optional<Mood> mood_by_id(std::string_view id) {
  // Binding the loop to a member of the temporary keeps the whole MoodsFile alive until the loop
  // ends, and since the records belong to this call, the match can be moved out.
  for (auto& m : read_moods().mood)
    if (m.id == id) return std::move(m);
  return std::nullopt;
}

// Keeps the order of theme_texts(). The id beside each text serves only the failure message;
// theme_by_id compares the id read from the TOML itself.
std::vector<Theme> parse_themes() {
  std::vector<Theme> out;
  auto texts = embedded::theme_texts();
  out.reserve(texts.size());
  for (const auto& t : texts) {
    auto theme = read_theme_toml(t.text);
    if (!theme) content_defect("theme toml must parse", std::string(t.id) + ": " + theme.error());
    out.push_back(std::move(theme).value());
  }
  return out;
}

std::vector<Theme> themes() { return parse_themes(); }

std::optional<Theme> theme_by_id(std::string_view id) {
  for (auto& t : parse_themes())
    if (t.id == id) return std::move(t);
  return std::nullopt;
}

std::optional<CefrLevel> parse_cefr_level(std::string_view code) {
  if (code.size() != 2) return std::nullopt;
  char letter = code[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  const char digit = code[1];
  if (letter < 'A' || letter > 'C' || (digit != '1' && digit != '2')) return std::nullopt;
  // Two levels per letter: "b2" gives (1 * 2) + 1 = 3, and the range runs from A1 = 0 to C2 = 5.
  return static_cast<CefrLevel>((letter - 'A') * 2 + (digit - '1'));
}

// A level above 5 reads as C2 instead of indexing past the table.
std::string_view cefr_code(CefrLevel level) {
  static constexpr std::string_view kCodes[] = {"A1", "A2", "B1", "B2", "C1", "C2"};
  return kCodes[level > 5 ? 5 : level];
}

std::string_view style_for(const Mood& mood, std::string_view lang) {
  auto it = find_lang(mood.lang, lang);
  // Both branches are existing strings, so no temporary is made that the returned view could
  // outlive.
  return it != mood.lang.end() && !it->second.style.empty() ? it->second.style : mood.style;
}

std::string_view under_stress_for(const Mood& mood, std::string_view lang) {
  auto it = find_lang(mood.lang, lang);
  return it != mood.lang.end() && !it->second.under_stress.empty() ? it->second.under_stress : mood.under_stress;
}

std::string_view few_shot_for(const Mood& mood, std::string_view lang) {
  auto it = find_lang(mood.lang, lang);
  return it != mood.lang.end() && !it->second.few_shot.empty() ? it->second.few_shot : mood.few_shot;
}

// A non-empty override replaces the whole list; the two are not merged.
const std::vector<std::string>& target_vocab_for(const Theme& theme, std::string_view lang) {
  auto it = find_lang(theme.lang, lang);
  return it != theme.lang.end() && !it->second.target_vocab.empty() ? it->second.target_vocab : theme.target_vocab;
}

const std::vector<std::string>& key_phrases_for(const Theme& theme, std::string_view lang) {
  auto it = find_lang(theme.lang, lang);
  return it != theme.lang.end() && !it->second.key_phrases.empty() ? it->second.key_phrases : theme.key_phrases;
}

std::string_view grammar_focus_for(const Theme& theme, std::string_view lang) {
  auto it = find_lang(theme.lang, lang);
  return it != theme.lang.end() && !it->second.grammar_focus.empty() ? it->second.grammar_focus
                                                                     : theme.grammar_focus;
}

}  // namespace tavro::tutor
