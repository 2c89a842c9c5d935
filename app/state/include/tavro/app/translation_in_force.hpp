#pragma once
// The translation the program runs with. MT_PROVIDER, MT_MODEL and LANG_TO, when set, hold
// over the stored choices for captions and screen regions alike, so everything that tells
// the user which translator or which language is used asks here; nothing of them is stored.
#include <optional>
#include <string>

namespace tavro::app {

// MT_PROVIDER when set and not empty.
std::optional<std::string> mt_provider_from_env();
// MT_PROVIDER, else the stored provider.
std::string mt_provider_in_force();
// MT_MODEL, else the stored model of `provider`.
std::string mt_model_in_force(const std::string& provider);
// LANG_TO, else the stored target language.
std::string target_lang_in_force();

}  // namespace tavro::app
