#pragma once
// Every translation, of a caption or of a screen snip, goes through one interface.
#include <optional>
#include <string>
#include <vector>

#include "tavro/core/pipeline_errors.hpp"
#include "tavro/core/result.hpp"

namespace tavro::mt {

// Built by the caller for one call. The field order is also the cloud body's key order.
struct TranslateRequest {
  std::string text;
  std::vector<std::string> context;  // earlier translations, oldest first
  std::string from;                  // a language code, or "auto"
  std::string to;
  std::optional<std::string> source;  // absent for captions, "vision" for snips
};

class Translator {
 public:
  virtual ~Translator() = default;
  // Blocks until the provider answered or its timeout ran out. An empty (or blank)
  // translation is a failure for every provider: a caption with nothing in it is of no use.
  virtual Result<std::string, MtError> translate(const TranslateRequest& req) = 0;
  // The provider id: "tavro-cloud", "gemini" or "ollama".
  virtual std::string name() const = 0;
};

}  // namespace tavro::mt
