#pragma once
// The instruction that the language-model providers (Gemini, Ollama) send; the cloud provider
// sends the request's fields instead.
#include <string>

#include "tavro/mt/translator.hpp"

namespace tavro::mt {

// Nothing in the request is escaped, trimmed or shortened here; `source` is not used.
std::string build_translation_prompt(const TranslateRequest& req);

}  // namespace tavro::mt
