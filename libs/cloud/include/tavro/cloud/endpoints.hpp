#pragma once
// The outside addresses the program's cloud services use: the build settings, unless the
// process replaced them once at start (test runs point them at loopback stand-ins).
#include <string>

#include "tavro/cloud/mt_catalog.hpp"
#include "tavro/cloud/updater.hpp"

namespace tavro::cloud {

struct CloudEndpoints {
  std::string api_base;
  std::string site_base;
  std::string update_feed;
  std::string update_public_key;
  std::string whisper_base;  // model ids are appended to it
  GgufSource gguf;
};

// The addresses of the build settings.
CloudEndpoints build_endpoints();

// The addresses in use. Replace them only at start, before any thread reads them.
const CloudEndpoints& endpoints();
void set_endpoints(CloudEndpoints e);

// The updater over the addresses in use, replacing this process's own program.
UpdaterSettings updater_settings();

}  // namespace tavro::cloud
