#pragma once
// The stored choice of translation provider and of each provider's model.
#include <filesystem>
#include <string>
#include <string_view>

#include "tavro/core/prefs.hpp"
#include "tavro/core/result.hpp"

namespace tavro::mt {

inline constexpr std::string_view kProviderPref = ".active-mt-provider";

// The stored provider id; "tavro-cloud" by default, and also for a stored "local", "gemini"
// or "ollama" (those are chosen only through the environment).
std::string active_mt_provider();
// The stored model of a provider, or the provider's default.
std::string mt_model_for(std::string_view provider);
std::string default_mt_model(std::string_view provider);

std::filesystem::path mt_provider_pref_path();
// `.active-mt-model-{provider}` in the data folder. The provider id becomes part of a file
// name, so only a plain name is accepted by the writer.
std::filesystem::path mt_model_pref_path(std::string_view provider);

// Both answer the system's error text on failure.
Status<> write_active_mt_provider(std::string_view provider);
Status<> write_mt_model_pref(std::string_view provider, std::string_view model);

}  // namespace tavro::mt
