#include "tavro/cloud/endpoints.hpp"

#include "tavro/build_config.hpp"
#include "tavro/cloud/whisper_catalog.hpp"

namespace tavro::cloud {
namespace {

CloudEndpoints& current() {
  static CloudEndpoints e = build_endpoints();
  return e;
}

}  // namespace

CloudEndpoints build_endpoints() {
  return CloudEndpoints{build::kApiBase,   build::kSiteBase, build::kUpdateFeed, build::kUpdatePubkey,
                        whisper_download_base(), GgufSource{}};
}

const CloudEndpoints& endpoints() { return current(); }

void set_endpoints(CloudEndpoints e) { current() = std::move(e); }

UpdaterSettings updater_settings() {
  UpdaterSettings s;
  s.feed_url = endpoints().update_feed;
  s.public_key = endpoints().update_public_key;
  return s;
}

}  // namespace tavro::cloud
