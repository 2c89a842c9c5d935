#pragma once
// The vendor cloud's translation endpoint, on behalf of the signed-in account.
#include <chrono>
#include <string>

#include "tavro/core/http.hpp"
#include "tavro/mt/translator.hpp"

namespace tavro::mt {

class CloudClient final : public Translator {
 public:
  static constexpr std::chrono::milliseconds kTimeout{30000};
  static constexpr const char* kUserAgent = "Tavro-MT/0.0.0";

  // api_base: the vendor API's base address without a trailing slash.
  CloudClient(std::string token, std::string api_base, std::chrono::milliseconds timeout = kTimeout);

  Result<std::string, MtError> translate(const TranslateRequest& req) override;
  std::string name() const override { return "tavro-cloud"; }

 private:
  std::string token_;
  HttpClient client_;
  std::chrono::milliseconds timeout_;
};

// The request body, keys in the request's field order; `source` is left out when absent.
Json cloud_request_body(const TranslateRequest& req);

}  // namespace tavro::mt
