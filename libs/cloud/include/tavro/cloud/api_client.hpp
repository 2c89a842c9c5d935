#pragma once
// The client of the vendor's cloud API: a fixed user agent, one 15 s timeout per request,
// JSON bodies, and the rule that turns a reply into its success body or a CloudError.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/build_config.hpp"
#include "tavro/cloud/cloud_error.hpp"
#include "tavro/core/http.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::cloud {

inline constexpr const char* kApiUserAgent = build::kUserAgent;
inline constexpr std::chrono::milliseconds kApiTimeout{15000};

// The success bodies.
struct TextResponse {
  std::string text;
};
struct AuthRequestResponse {
  bool ok = false;
  std::string message;
};

class ApiClient {
 public:
  // base: scheme and host, no trailing slash; every path is appended to it.
  explicit ApiClient(std::string base) : http_(std::move(base)) {}

  const std::string& base() const { return http_.base(); }

  // POSTs body as compact JSON to base + path, with the bearer credential when given. A
  // request that cannot be sent, or gets no reply in time, is a Network error.
  Result<HttpResponse, CloudError> post_json(std::string_view path, const Json& body,
                                             const std::optional<std::string>& bearer) const;

 private:
  HttpClient http_;
};

// The reply body as text, decoded by the charset its content type names (UTF-8 when none);
// bytes that do not decode become U+FFFD.
std::string reply_text(const HttpResponse& reply);

// 2xx: the success body, or InvalidResponse when it does not read as one. Any other status:
// Http with the error body's message, else its error, else the whole body text.
Result<TextResponse, CloudError> read_text_response(const HttpResponse& reply);
Result<AuthRequestResponse, CloudError> read_auth_response(const HttpResponse& reply);

}  // namespace tavro::cloud
