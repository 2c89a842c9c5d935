#pragma once
// An Ollama server on this machine, through its non-streaming generate method.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/http.hpp"
#include "tavro/mt/translator.hpp"

namespace tavro::mt {

inline constexpr const char* kOllamaBase = "http://127.0.0.1:11434";

class OllamaClient final : public Translator {
 public:
  static constexpr std::chrono::milliseconds kTimeout{60000};

  // base_url without a trailing slash.
  OllamaClient(std::string model, std::string base_url = kOllamaBase,
               std::chrono::milliseconds timeout = kTimeout);

  Result<std::string, MtError> translate(const TranslateRequest& req) override;
  std::string name() const override { return "ollama"; }

 private:
  std::string model_;
  HttpClient client_;
  std::chrono::milliseconds timeout_;
};

// The names of the models the server holds (GET /api/tags), or why it did not answer with
// them: the readiness check's question, asked with a short timeout.
Result<std::vector<std::string>, std::string> ollama_models(const std::string& base_url,
                                                            std::chrono::milliseconds timeout);
// Whether a model name stands among the server's: as given, or with the ":latest" tag Ollama
// adds to a name without one.
bool ollama_lists_model(const std::vector<std::string>& names, std::string_view model);

// The reply's text with white space, then double quotes, stripped at both ends.
std::string shape_ollama_response(std::string_view response);

}  // namespace tavro::mt
