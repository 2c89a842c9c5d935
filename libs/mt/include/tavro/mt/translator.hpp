#pragma once
// Every translation, of a caption or of a screen snip, goes through one interface.
#include <functional>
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

  // Asked while a provider has not answered; false cuts the request, which then fails as the
  // provider being unreachable would. Set before the translator is used; none: never cut.
  void set_keep_going(std::function<bool()> keep_going) { keep_going_ = std::move(keep_going); }

 protected:
  const std::function<bool()>& keep_going() const { return keep_going_; }

 private:
  std::function<bool()> keep_going_;
};

}  // namespace tavro::mt
