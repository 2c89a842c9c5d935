#pragma once
// What the caption pipeline needs to know before it starts; built from the environment with
// preference-file fallbacks. Every pipeline run takes a copy.
#include <cstdint>
#include <optional>
#include <string>

namespace tavro::app {

struct PipelineConfig {
  std::string source;
  std::string whisper_model_id;
  std::string mt_provider;
  std::string mt_model;
  std::string lang_to;
  std::optional<std::string> whisper_lang;  // absent: Whisper detects the language
  float rms = 300.0f;
  std::uint32_t end_sil_ms = 700;
  std::uint32_t max_seg_ms = 6000;
  bool no_translate = false;

  bool operator==(const PipelineConfig&) const = default;
};

PipelineConfig load_pipeline_config();

// Environment readers. A variable that is set but not valid UTF-8 counts as unset.
std::optional<std::string> env_text(const char* name);
// Also unset when empty.
std::optional<std::string> env_nonempty(const char* name);
std::string env_or(const char* name, const std::string& fallback);
std::uint32_t env_u32_or(const char* name, std::uint32_t fallback);
// Strict parsers behind the readers, exposed for tests.
std::optional<std::uint32_t> parse_u32(const std::string& text);
std::optional<float> parse_f32(const std::string& text);

}  // namespace tavro::app
