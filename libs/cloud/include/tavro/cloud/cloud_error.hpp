#pragma once
// The error of every call to the vendor's cloud API, with the text the pages are shown.
#include <cstdint>
#include <string>

namespace tavro::cloud {

struct CloudError {
  enum class Kind { Network, Http, InvalidResponse };
  Kind kind = Kind::Network;
  std::uint16_t status = 0;  // Http only
  std::string text;

  static CloudError network(std::string t) { return {Kind::Network, 0, std::move(t)}; }
  static CloudError http(std::uint16_t s, std::string t) { return {Kind::Http, s, std::move(t)}; }
  static CloudError invalid(std::string t) { return {Kind::InvalidResponse, 0, std::move(t)}; }

  // "network: {}", "HTTP {status}: {}" or "invalid response: {}".
  std::string display() const;
};

}  // namespace tavro::cloud
