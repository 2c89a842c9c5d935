/*
 * Maps a provider id to a translator client, first fetching the credential that id needs. A
 * missing credential or an unmatched id gives an error holding the kind and the id but no user
 * text.
 */
#include "tavro/app/translators.hpp"

#include "tavro/cloud/session_token.hpp"
#include "tavro/mt/cloud_client.hpp"
#include "tavro/mt/gemini_client.hpp"
#include "tavro/mt/ollama_client.hpp"
#include "tavro/app/gemini_key.hpp"

namespace tavro::app {

Result<std::unique_ptr<mt::Translator>, TranslatorBuildError> make_translator(
    std::string_view provider, std::string_view model, const TranslatorEndpoints& endpoints) {
  using Kind = TranslatorBuildError::Kind;
  // An owned copy, because the error outlives this call while the text behind `provider` may not.
  const std::string id(provider);
  if (provider == "tavro-cloud") {
    // An unreadable keyring counts like a missing token: the cloud provider is not built.
    auto stored = cloud::load_session_token();
    std::optional<std::string> token = stored ? std::move(stored).value() : std::nullopt;
    if (!token) return fail(TranslatorBuildError{Kind::NoSessionToken, id});
    // `model` is not passed on, so it has no effect for this provider.
    return std::unique_ptr<mt::Translator>(std::make_unique<mt::CloudClient>(std::move(*token), endpoints.api_base));
  }
  if (provider == "gemini") {
    auto key = gemini_api_key();
    if (!key) return fail(TranslatorBuildError{Kind::NoGeminiKey, id});
    return std::unique_ptr<mt::Translator>(
        std::make_unique<mt::GeminiClient>(std::move(*key), std::string(model), endpoints.gemini_models_base));
  }
  // Needs no credential, so no build error arises from this branch.
  if (provider == "ollama")
    return std::unique_ptr<mt::Translator>(std::make_unique<mt::OllamaClient>(std::string(model), endpoints.ollama_base));
  // Ids are compared exactly, so an empty or differently cased one ends here too.
  return fail(TranslatorBuildError{Kind::NoLocalEngine, id});
}

}  // namespace tavro::app
