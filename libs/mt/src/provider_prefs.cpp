/*
 * Reads and writes the preferences that choose the translation provider and the model for each
 * provider. Every provider has its own model entry, named by model_pref_name, so switching
 * providers does not lose a model choice. Reads fall back to a default when nothing is stored,
 * while writes report failure in their status.
 */
#include "tavro/mt/provider_prefs.hpp"

#include "tavro/core/data_dir.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::mt {
namespace {
std::string model_pref_name(std::string_view provider) {
  return ".active-mt-model-" + std::string(provider);
}
}  // namespace

std::string active_mt_provider() {
  auto v = read_pref_nonempty(kProviderPref);
  // A stored "local", "gemini" or "ollama" is answered as "tavro-cloud", just like an unset
  // preference; other values pass through unchanged.
  if (!v || *v == "local" || *v == "gemini" || *v == "ollama") return "tavro-cloud";
  return *v;
}

std::string default_mt_model(std::string_view provider) {
  if (provider == "gemini") return "gemini-2.5-flash";
  if (provider == "ollama") return "translategemma:4b";
  return "tavro-cloud";
}

std::string mt_model_for(std::string_view provider) {
  // A provider id that is not a plain name cannot name a file; it reads as unset.
  if (!is_plain_file_name(model_pref_name(provider))) return default_mt_model(provider);
  auto v = read_pref_nonempty(model_pref_name(provider));
  return v ? *v : default_mt_model(provider);
}

std::filesystem::path mt_provider_pref_path() { return model_path(kProviderPref); }
std::filesystem::path mt_model_pref_path(std::string_view provider) {
  return model_path(model_pref_name(provider));
}

Status<> write_active_mt_provider(std::string_view provider) {
  return save_pref(kProviderPref, provider);
}

Status<> write_mt_model_pref(std::string_view provider, std::string_view model) {
  // The provider becomes part of a file name, so one like "a/b" would point into another folder.
  // mt_model_for applies the same check, so what is refused here is also never read.
  if (!is_plain_file_name(model_pref_name(provider)))
    return fail("nome de provider inválido: " + excerpt(provider));
  return save_pref(model_pref_name(provider), model);
}

}  // namespace tavro::mt
