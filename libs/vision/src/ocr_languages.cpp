/*
 * Decides which recognition languages to load and holds two helpers for the text lines around
 * recognition. Locale names from the environment become Tesseract codes in order of preference,
 * and choose_ocr_languages keeps those whose data files were found in the tessdata directory, with
 * English as the last addition. The other helpers join recognised lines into one text and derive
 * an enlargement from the heights of the ink lines. Nothing is cached: the environment and the
 * directory are read anew on each call.
 */
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "tavro/core/unicode.hpp"
#include "tavro/vision/ocr.hpp"

namespace tavro::vision {
namespace {

struct CodePair {
  std::string_view iso;        // ISO 639-1, or language_TERRITORY where the script differs
  std::string_view tesseract;  // the traineddata name
};

// The languages Debian packages recognition data for that a desktop locale is likely to name.
constexpr CodePair kCodes[] = {
    {"zh_tw", "chi_tra"}, {"zh_hk", "chi_tra"}, {"zh", "chi_sim"}, {"af", "afr"}, {"ar", "ara"}, {"bg", "bul"},
    {"bn", "ben"},        {"ca", "cat"},        {"cs", "ces"},     {"cy", "cym"}, {"da", "dan"}, {"de", "deu"},
    {"el", "ell"},        {"en", "eng"},        {"eo", "epo"},     {"es", "spa"}, {"et", "est"}, {"eu", "eus"},
    {"fa", "fas"},        {"fi", "fin"},        {"fr", "fra"},     {"ga", "gle"}, {"gl", "glg"}, {"he", "heb"},
    {"hi", "hin"},        {"hr", "hrv"},        {"hu", "hun"},     {"id", "ind"}, {"is", "isl"}, {"it", "ita"},
    {"ja", "jpn"},        {"ko", "kor"},        {"lt", "lit"},     {"lv", "lav"}, {"ms", "msa"}, {"nb", "nor"},
    {"nl", "nld"},        {"nn", "nor"},        {"no", "nor"},     {"pl", "pol"}, {"pt", "por"}, {"ro", "ron"},
    {"ru", "rus"},        {"sk", "slk"},        {"sl", "slv"},     {"sq", "sqi"}, {"sr", "srp"}, {"sv", "swe"},
    {"sw", "swa"},        {"ta", "tam"},        {"th", "tha"},     {"tr", "tur"}, {"uk", "ukr"}, {"vi", "vie"},
};

}  // namespace


std::optional<std::string> tesseract_code_for_locale(std::string_view locale) {
  // "pt_BR.UTF-8@euro" → "pt_br"; a BCP 47 tag's hyphen counts like the underscore.
  locale = locale.substr(0, locale.find_first_of(".@"));
  std::string key = ascii_lower(locale);
  std::replace(key.begin(), key.end(), '-', '_');
  if (key.empty() || key == "c" || key == "posix") return std::nullopt;
  const std::string language = key.substr(0, key.find('_'));
  // The whole key is tried before the language alone, so "zh_tw" gives "chi_tra" instead of the
  // "chi_sim" of plain "zh". "pt_br" has no entry of its own and falls through to "pt", which
  // gives "por".
  for (const auto& pair : kCodes) {
    if (pair.iso == key) return std::string(pair.tesseract);
  }
  for (const auto& pair : kCodes) {
    if (pair.iso == language) return std::string(pair.tesseract);
  }
  return std::nullopt;
}

// The result is ordered by preference and may hold duplicates, which choose_ocr_languages removes.
std::vector<std::string> locale_ocr_languages() {
  std::vector<std::string> out;
  auto add = [&](std::string_view locale) {
    if (auto code = tesseract_code_for_locale(locale)) out.push_back(*code);
  };
  // LANGUAGE is a colon-separated list: "pt_BR:en" adds "por", then "eng". Empty or unknown
  // entries add nothing.
  if (const char* list = std::getenv("LANGUAGE"); list && *list) {
    std::string_view rest(list);
    for (;;) {
      const auto colon = rest.find(':');
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Only the first of these that is set and not empty counts, even if it names no language:
  // LC_ALL=C hides LANG.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      add(v);
      break;
    }
  }
  return out;
}

std::vector<std::string> choose_ocr_languages(const std::vector<std::string>& wanted,
                                              const std::vector<std::string>& installed) {
  std::vector<std::string> out;
  auto add = [&](const std::string& code) {
    if (std::find(installed.begin(), installed.end(), code) != installed.end() &&
        std::find(out.begin(), out.end(), code) == out.end())
      out.push_back(code);
  };
  // English comes after the wanted languages and only if installed, so the result is empty when
  // neither it nor any wanted one is.
  for (const auto& code : wanted) add(code);
  add("eng");
  return out;
}

std::filesystem::path tessdata_dir() {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  if (prefix && *prefix) return prefix;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

std::vector<std::string> installed_ocr_languages(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error code replaces exceptions: a directory that is missing or can't be opened gives an
  // empty list.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& p = it->path();
    if (p.extension() == ".traineddata" && it->is_regular_file(ec)) out.push_back(p.stem().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string join_ocr_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    // Blank lines are dropped, but a kept line goes in untrimmed.
    if (trim(line).empty()) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

double ocr_upscale_factor(const std::vector<std::uint32_t>& ink_line_heights) {
  if (ink_line_heights.empty()) return 1.0;
  std::vector<std::uint32_t> sorted = ink_line_heights;
  // The median keeps a single tall heading or picture from setting the scale; with an even count
  // it is the upper of the two middle values.
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double line = sorted[sorted.size() / 2];
  // A line of ink spans ascenders to descenders; capitals stand about three quarters of it.
  const double cap = line * 0.75;
  constexpr double kTargetCap = 26.0, kSmallCap = 20.0, kMaxFactor = 4.0;
  // Ink lines of 27 rows or more stay as they are (27 * 0.75 = 20.25). One of 12 rows has cap 9
  // and grows by 26 / 9, about 2.9; one of 8 has cap 6 and would need 4.33, so it is held to 4.
  // The test for zero also guards the division.
  if (cap >= kSmallCap || cap <= 0) return 1.0;
  return std::min(kMaxFactor, kTargetCap / cap);
}

}  // namespace tavro::vision
