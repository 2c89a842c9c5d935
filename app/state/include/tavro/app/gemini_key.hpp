#pragma once
// The user's Gemini key in the process's secret store (account "Gemini API key"): read by the
// callers that build the Gemini provider, proven with a one-token request before it is kept,
// and removed on request.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/cloud/endpoints.hpp"
#include "tavro/core/result.hpp"
#include "tavro/mt/gemini_client.hpp"

namespace tavro::app {

inline constexpr std::string_view kGeminiKeyAccount = "Gemini API key";

// The stored key, or nullopt when none is stored or the store cannot be read.
std::optional<std::string> gemini_api_key();
inline bool has_gemini_key() { return gemini_api_key().has_value(); }
// "keyring: {e}" when the entry cannot be opened, "salvar chave: {e}" when the write fails.
Status<> store_gemini_key(std::string_view key);
// A missing key counts as removed. "keyring: {e}" / "remover chave: {e}".
Status<> remove_gemini_key();

struct GeminiProbeOptions {
  std::string models_base = cloud::endpoints().gemini_models_base;
  std::chrono::milliseconds timeout{8000};
};

// Trims the key, proves it with a one-token request to the stored Gemini model and stores it.
// Answers the page's error texts ("Chave vazia.", "Sem conexão com o Gemini: ...", ...).
// Telling the pages that readiness changed is the caller's part, after a success.
Status<> prove_and_store_gemini_key(std::string_view key, const GeminiProbeOptions& options = {});

}  // namespace tavro::app
