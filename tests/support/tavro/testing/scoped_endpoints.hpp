#pragma once
// The process's outside addresses for one test: replaced while it lives, the build's again
// afterwards. Tests that link libs/cloud only.
#include <functional>
#include <string>

#include "tavro/cloud/endpoints.hpp"

namespace tavro::testing {

// Every outside address at base (a closed loopback port unless a test names its stand-in),
// laid out as the headless runner's --outside-base lays them.
inline cloud::CloudEndpoints endpoints_at(const std::string& base = "http://127.0.0.1:9") {
  return cloud::endpoints_all_at(base);
}

class ScopedEndpoints {
 public:
  explicit ScopedEndpoints(cloud::CloudEndpoints e = endpoints_at()) { cloud::set_endpoints(std::move(e)); }
  // The addresses in use, changed by `change`.
  explicit ScopedEndpoints(const std::function<void(cloud::CloudEndpoints&)>& change) {
    cloud::CloudEndpoints e = cloud::endpoints();
    change(e);
    cloud::set_endpoints(std::move(e));
  }
  ~ScopedEndpoints() { cloud::set_endpoints(cloud::build_endpoints()); }
  ScopedEndpoints(const ScopedEndpoints&) = delete;
  ScopedEndpoints& operator=(const ScopedEndpoints&) = delete;
};

}  // namespace tavro::testing
