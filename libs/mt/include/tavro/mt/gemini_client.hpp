#pragma once
// Google's Gemini API with the user's own key. The key travels only in the x-goog-api-key
// header: never in an address, never in a log line.
#include <chrono>
#include <string>
#include <string_view>

#include "tavro/core/http.hpp"
#include "tavro/mt/translator.hpp"

namespace tavro::mt {

// Requests go to {models base}/{model}:generateContent.

class GeminiClient final : public Translator {
 public:
  static constexpr std::chrono::milliseconds kTimeout{30000};

  GeminiClient(std::string api_key, std::string model, std::string models_base,
               std::chrono::milliseconds timeout = kTimeout);

  Result<std::string, MtError> translate(const TranslateRequest& req) override;
  std::string name() const override { return "gemini"; }

 private:
  std::string api_key_;
  std::string model_;
  HttpClient client_;
  std::chrono::milliseconds timeout_;
};

// {models base}/{model}:generateContent, the model escaped as one path segment so a stored
// name can never reach another path or add a query.
std::string gemini_generate_url(std::string_view models_base, std::string_view model);

// A generateContent POST of one user text: {"contents":[{"parts":[{"text":…}]}],
// "generationConfig":…}, with the key in the x-goog-api-key header.
HttpRequest gemini_generate_request(std::string_view models_base, std::string_view model,
                                    std::string_view api_key, std::string_view text,
                                    Json generation_config, std::chrono::milliseconds timeout);

// The first candidate's first part's text; empty when there is no candidate or no part.
// Every level must decode (candidates/content/parts/text), else the decoder's error text.
Result<std::string, std::string> decode_gemini_reply(const std::string& body);

}  // namespace tavro::mt
