/*
 * Holds the one set of service addresses the program uses. The first use builds it from the build
 * configuration, and set_endpoints can replace it, for instance with one of the sets made here
 * that point at a single base or at addresses from the environment. updater_settings reads the set
 * in force at each call.
 */
#include "tavro/cloud/endpoints.hpp"

#include <cstdlib>

#include "tavro/build_config.hpp"
#include "tavro/cloud/whisper_catalog.hpp"

namespace tavro::cloud {
namespace {

CloudEndpoints& current() {
  // Built on first use rather than at program start, then shared by reader and setter.
  static CloudEndpoints e = build_endpoints();
  return e;
}

}  // namespace

CloudEndpoints build_endpoints() {
  const std::string hub = build::kHubBase;
  const VoiceFileAddresses voice{
      hub + "/" + build::kKokoroRepo + "/resolve/main/config.json",
      std::string(build::kKokoroVoicesBase) + "/releases/download/model-files-v1.0/voices-v1.0.bin",
      hub + "/" + build::kKokoroOnnxRepo + "/resolve/main/onnx/model_quantized.onnx",
      hub + "/" + build::kKokoroOnnxRepo + "/resolve/main/onnx/model.onnx"};
  return CloudEndpoints{build::kApiBase,         build::kSiteBase, build::kUpdateFeed, build::kUpdatePubkey,
                        whisper_download_base(), GgufSource{},     hub,                voice,
                        build::kGeminiModelsBase};
}

namespace {

VoiceFileAddresses voice_files_at(const std::string& base) {
  return {base + "/config.json", base + "/voices.bin", base + "/model_q.onnx", base + "/model.onnx"};
}

}  // namespace

CloudEndpoints endpoints_all_at(const std::string& base) {
  CloudEndpoints e = build_endpoints();
  e.api_base = e.site_base = e.whisper_base = e.gguf.hub_base = e.hub_base = base;
  e.update_feed = base + "/feed";
  e.voice_files = voice_files_at(base);
  e.gemini_models_base = base + "/v1beta/models";
  return e;
}

CloudEndpoints test_run_endpoints() {
  auto from_env = [](const char* name) {
    const char* v = std::getenv(name);
    // An unset or empty variable gives a loopback address, so a test run with no server named
    // keeps off the real services.
    return std::string(v && *v ? v : "http://127.0.0.1:9");
  };
  CloudEndpoints e = build_endpoints();
  e.api_base = from_env("TAVRO_TEST_API_BASE");
  e.site_base = from_env("TAVRO_TEST_SITE_BASE");
  e.update_feed = from_env("TAVRO_TEST_UPDATE_FEED");
  e.whisper_base = from_env("TAVRO_TEST_WHISPER_BASE");
  e.gguf.hub_base = e.hub_base = from_env("TAVRO_TEST_HUB_BASE");
  e.voice_files = voice_files_at(from_env("TAVRO_TEST_VOICE_BASE"));
  e.gemini_models_base = from_env("TAVRO_TEST_GEMINI_BASE");
  return e;
}

const CloudEndpoints& endpoints() { return current(); }

// The set is replaced in place with no lock, so references from endpoints() see the new values;
// call it before other threads read them.
void set_endpoints(CloudEndpoints e) { current() = std::move(e); }

UpdaterSettings updater_settings() {
  UpdaterSettings s;
  s.feed_url = endpoints().update_feed;
  s.public_key = endpoints().update_public_key;
  return s;
}

}  // namespace tavro::cloud
