#pragma once
// An Ollama server on this machine, through its non-streaming generate method.
#include <chrono>
#include <string>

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

// The reply's text with white space, then double quotes, stripped at both ends.
std::string shape_ollama_response(std::string_view response);

}  // namespace tavro::mt
