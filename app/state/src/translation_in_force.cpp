/*
 * Resolves provider, model and target language, each by letting a non-empty environment variable
 * win over the stored choice.
 */
#include "tavro/app/translation_in_force.hpp"

#include "tavro/app/pipeline_config.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/mt/provider_prefs.hpp"

namespace tavro::app {

std::optional<std::string> mt_provider_from_env() { return env_nonempty("MT_PROVIDER"); }

std::string mt_provider_in_force() { return mt_provider_from_env().value_or(mt::active_mt_provider()); }

// MT_MODEL applies whatever `provider` is; the argument matters only for the stored fallback.
std::string mt_model_in_force(const std::string& provider) {
  return env_nonempty("MT_MODEL").value_or(mt::mt_model_for(provider));
}

std::string target_lang_in_force() { return env_nonempty("LANG_TO").value_or(get_target_lang()); }

}  // namespace tavro::app
