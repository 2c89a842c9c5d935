/*
 * Builds the one-line text of a CloudError; the invalid-response text stands after the switch, so
 * every path returns one.
 */
#include "tavro/cloud/cloud_error.hpp"

namespace tavro::cloud {

std::string CloudError::display() const {
  switch (kind) {
    case Kind::Network: return "network: " + text;
    case Kind::Http: return "HTTP " + std::to_string(status) + ": " + text;
    case Kind::InvalidResponse: break;
  }
  return "invalid response: " + text;
}

}  // namespace tavro::cloud
