#pragma once
// Builds the translator of a provider id with what the secret store holds (the cloud session
// token, the Gemini key), for the caption pipeline and the screen-region flow; the translators
// themselves stay plain HTTP clients. Each caller words its own failure.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/cloud/endpoints.hpp"
#include "tavro/core/result.hpp"
#include "tavro/mt/gemini_client.hpp"
#include "tavro/mt/ollama_client.hpp"
#include "tavro/mt/translator.hpp"

namespace tavro::app {

// The outside addresses in use (cloud::endpoints(), read when this is made) and the loopback
// Ollama server.
struct TranslatorEndpoints {
  std::string api_base = cloud::endpoints().api_base;
  std::string gemini_models_base = cloud::endpoints().gemini_models_base;
  std::string ollama_base = mt::kOllamaBase;
};

struct TranslatorBuildError {
  enum class Kind {
    NoSessionToken,  // "tavro-cloud" without a stored token (or an unreadable store)
    NoGeminiKey,     // "gemini" without a stored key
    NoLocalEngine,   // any other id: this platform has no local engine
  };
  Kind kind;
  std::string provider;
};

Result<std::unique_ptr<mt::Translator>, TranslatorBuildError> make_translator(
    std::string_view provider, std::string_view model, const TranslatorEndpoints& endpoints = {});

}  // namespace tavro::app
