// The one-line description of the configuration that the settings page shows.
#include <string>
#include <string_view>

#include "tavro/app/config_summary.hpp"
#include "tavro/cloud/whisper_catalog.hpp"

namespace tavro::app {
namespace {

// Changes only the bytes a to z, whatever the locale, so multi-byte UTF-8 characters pass through
// intact: "pt-br" becomes "PT-BR".
std::string ascii_upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The text after the last dot, once a ".gguf" ending is gone, is shown as the variant: "x.Q4.gguf"
// gives "TranslateGemma 4B · Q4". With no dot left, the plain name stands alone.
std::string local_model_label(std::string_view model) {
  std::string_view stem = model;
  if (stem.ends_with(".gguf")) stem.remove_suffix(5);
  auto dot = stem.rfind('.');
  if (dot == std::string_view::npos) return "TranslateGemma 4B";
  return "TranslateGemma 4B · " + std::string(stem.substr(dot + 1));
}

// Shortens an Ollama reference to a name and the first part of its tag:
// "host:5000/gemma2:9b-instruct" becomes "Gemma 2 9b". Unlisted names stay as written.
std::string ollama_model_label(std::string_view model) {
  // The path goes first; otherwise the colon of a host's port would be taken for the start of the
  // tag.
  if (auto slash = model.rfind('/'); slash != std::string_view::npos) model = model.substr(slash + 1);
  std::string_view name = model;
  std::string_view tag;
  if (auto colon = model.find(':'); colon != std::string_view::npos) {
    name = model.substr(0, colon);
    tag = model.substr(colon + 1);
    if (auto next = tag.find(':'); next != std::string_view::npos) tag = tag.substr(0, next);
    if (auto dash = tag.find('-'); dash != std::string_view::npos) tag = tag.substr(0, dash);
  }
  std::string shown(name);
  if (name == "gemma2") shown = "Gemma 2";
  else if (name == "towerinstruct") shown = "TowerInstruct";
  else if (name == "translategemma") shown = "TranslateGemma";
  if (tag.empty()) return shown;
  return shown + " " + std::string(tag);
}

}  // namespace

// An id the catalogue doesn't know is shown as it is.
std::string whisper_model_display_name(const std::string& id) {
  return std::string(cloud::whisper_model_name(id).value_or(id));
}

// An unknown provider falls through to its raw name and model.
std::string translator_description(const std::string& provider, const std::string& model) {
  if (provider == "tavro-cloud") return "Tavro Cloud";
  if (provider == "gemini") return "Cloud · " + model;
  if (provider == "local") return "Local · " + local_model_label(model);
  // Ollama is a server of the user's own, not the local engine the Translation tab lists.
  if (provider == "ollama") return "Ollama · " + ollama_model_label(model);
  return provider + " · " + model;
}

// With no Whisper language set the line starts with "AUTO", as in "AUTO → PT · …".
std::string config_summary(const PipelineConfig& cfg) {
  const std::string from = ascii_upper(cfg.whisper_lang.value_or("auto"));
  const std::string to = ascii_upper(cfg.lang_to);
  return from + " → " + to + " · " + whisper_model_display_name(cfg.whisper_model_id) + " · " +
         translator_description(cfg.mt_provider, cfg.mt_model);
}

}  // namespace tavro::app
