#include "tavro/app/pipeline_config.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "tavro/app/preferences.hpp"
#include "tavro/cloud/whisper_catalog.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/mt/provider_prefs.hpp"

namespace tavro::app {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

namespace {
std::optional<std::string> env_nonempty(const char* name) {
  auto v = env_text(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}
}  // namespace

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
  if (text.empty()) return std::nullopt;
  // No surrounding blanks, and none of strtof's hexadecimal forms.
  const unsigned char first = static_cast<unsigned char>(text.front());
  const unsigned char last = static_cast<unsigned char>(text.back());
  if (std::isspace(first) || std::isspace(last)) return std::nullopt;
  std::string lower = ascii_lower(text);
  if (lower.find("0x") != std::string::npos) return std::nullopt;
  std::string body = lower;
  if (body[0] == '+' || body[0] == '-') body = body.substr(1);
  if (body == "inf" || body == "infinity" || body == "nan") {
    float v = body == "nan" ? NAN : INFINITY;
    return lower[0] == '-' ? -v : v;
  }
  for (char c : body)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == '+' || c == '-')) return std::nullopt;
  char* end = nullptr;
  float v = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return v;  // an overflow reads as infinity, as ordinary decimal parsing does
}

PipelineConfig load_pipeline_config() {
  PipelineConfig c;
  const std::string stored_model = cloud::active_whisper_model().value_or("ggml-tiny.bin");

  std::string lang = env_nonempty("WHISPER_LANG").value_or(active_lang());
  if (lang != "auto") c.whisper_lang = lang;

  c.mt_provider = env_nonempty("MT_PROVIDER").value_or(mt::active_mt_provider());
  c.mt_model = env_nonempty("MT_MODEL").value_or(mt::mt_model_for(c.mt_provider));
  c.source = env_or("SOURCE", "system");
  c.whisper_model_id = env_or("WHISPER_MODEL_ID", stored_model);
  c.lang_to = env_nonempty("LANG_TO").value_or(get_target_lang());

  auto rms = env_text("RMS");
  c.rms = rms ? parse_f32(*rms).value_or(300.0f) : 300.0f;
  c.end_sil_ms = env_u32_or("END_SIL_MS", 700);
  c.max_seg_ms = env_u32_or("MAX_SEG_MS", 6000);

  auto nt = env_text("NO_TRANSLATE");
  c.no_translate = nt && !nt->empty() && !(nt->size() == 1 && (*nt)[0] == '0');
  return c;
}

}  // namespace tavro::app
