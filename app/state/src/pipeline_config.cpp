/*
 * Builds the settings of a caption run by layering environment variables over stored preferences
 * and fixed defaults. The env readers turn unusable text into absence, and the number parsers
 * demand that the whole text be consumed, so a mistyped value falls back instead of being half
 * read. Translation choices come from the shared in-force functions.
 */
#include "tavro/app/pipeline_config.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "tavro/app/preferences.hpp"
#include "tavro/app/translation_in_force.hpp"
#include "tavro/cloud/whisper_catalog.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::app {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> env_nonempty(const char* name) {
  auto v = env_text(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// A variable set to empty text wins over the fallback here, unlike with env_nonempty.
std::string env_or(const char* name, const std::string& fallback) {
  auto v = env_text(name);
  return v ? *v : fallback;
}

std::optional<std::uint32_t> parse_u32(const std::string& text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  if (i == text.size()) return std::nullopt;
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot wrap: 4294967295 passes and 4294967296
    // is refused.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::uint32_t env_u32_or(const char* name, std::uint32_t fallback) {
  auto v = env_text(name);
  if (!v) return fallback;
  return parse_u32(*v).value_or(fallback);
}

std::optional<float> parse_f32(const std::string& text) {
  // from_chars reads the C notation whatever the user's locale says: once GTK has set a
  // pt_BR locale, strtof would stop at the "." of "150.5".
  std::string_view body = text;
  // from_chars does not accept a leading plus, so one is removed by hand.
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  // Only one sign may stand: without this test "+-1" would lose its plus and read as -1.
  if (body.empty() || body.front() == '+' || (text.front() == '+' && body.front() == '-')) return std::nullopt;
  const char* end = body.data() + body.size();
  double v = 0;
  auto [ptr, ec] = std::from_chars(body.data(), end, v);  // no blanks, no hexadecimal forms
  if (ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) return std::nullopt;
  const bool negative = body.front() == '-';
  // from_chars leaves `v` untouched when out of range, so the exponent's sign tells the direction:
  // "1e-400" gives 0 and "1e400" gives infinity.
  if (ec == std::errc::result_out_of_range) {
    const auto exp = body.find_first_of("eE");
    const bool tiny = exp != std::string_view::npos && exp + 1 < body.size() && body[exp + 1] == '-';
    return tiny ? (negative ? -0.0f : 0.0f) : (negative ? -INFINITY : INFINITY);
  }
  // An overflow reads as infinity, as ordinary decimal parsing does.
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return negative ? -INFINITY : INFINITY;
  return static_cast<float>(v);
}

PipelineConfig load_pipeline_config() {
  PipelineConfig c;
  const std::string stored_model = cloud::active_whisper_model().value_or("ggml-tiny.bin");

  std::string lang = env_nonempty("WHISPER_LANG").value_or(active_lang());
  // "auto" from either source leaves the field absent.
  if (lang != "auto") c.whisper_lang = lang;

  // The provider is settled first because the model lookup depends on it.
  c.mt_provider = mt_provider_in_force();
  c.mt_model = mt_model_in_force(c.mt_provider);
  c.source = env_or("SOURCE", "system");
  c.whisper_model_id = env_or("WHISPER_MODEL_ID", stored_model);
  c.lang_to = target_lang_in_force();

  auto rms = env_text("RMS");
  c.rms = rms ? parse_f32(*rms).value_or(300.0f) : 300.0f;
  c.end_sil_ms = env_u32_or("END_SIL_MS", 700);
  c.max_seg_ms = env_u32_or("MAX_SEG_MS", 6000);

  auto nt = env_text("NO_TRANSLATE");
  // Any non-empty text except exactly "0" turns translation off, so "false" does as well.
  c.no_translate = nt && !nt->empty() && !(nt->size() == 1 && (*nt)[0] == '0');
  return c;
}

}  // namespace tavro::app
