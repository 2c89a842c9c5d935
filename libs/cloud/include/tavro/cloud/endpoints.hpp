#pragma once
// Every outside address the program reaches: the build settings, unless the process replaced
// them once at start (test runs point them at loopback stand-ins). No client of an outside
// service has an address of its own to fall back on; each is handed one of these.
#include <string>

#include "tavro/cloud/mt_catalog.hpp"
#include "tavro/cloud/updater.hpp"

namespace tavro::cloud {

// The tutor's voice files, each fetched from its own address.
struct VoiceFileAddresses {
  std::string config;
  std::string voices;
  std::string model_quantized;
  std::string model_full;
};

struct CloudEndpoints {
  std::string api_base;  // the vendor's cloud: translation, tutor, summaries, usage events, sign-in
  std::string site_base;
  std::string update_feed;
  std::string update_public_key;
  std::string whisper_base;  // model ids are appended to it
  GgufSource gguf;
  std::string hub_base;  // the model hub of the tutor model (its repository is appended)
  VoiceFileAddresses voice_files;
  std::string gemini_models_base;
};

// The addresses of the build settings.
CloudEndpoints build_endpoints();

// Every outside service at one base (a stand-in that answers them all): the feed at
// base/feed, the voice files as test_run_endpoints lays them out, Gemini at base/v1beta/models,
// every other at base itself. The update key stays the build's.
CloudEndpoints endpoints_all_at(const std::string& base);

// The addresses of a run with the test hooks on: each outside service at the loopback stand-in
// its variable names (TAVRO_TEST_API_BASE, _SITE_BASE, _UPDATE_FEED, _WHISPER_BASE, _HUB_BASE
// for both hubs, _VOICE_BASE for the voice files as URL/config.json, URL/voices.bin,
// URL/model_q.onnx and URL/model.onnx, _GEMINI_BASE), else at a closed loopback port; never
// at the build's addresses.
CloudEndpoints test_run_endpoints();

// The addresses in use. Replace them only at start, before any thread reads them.
const CloudEndpoints& endpoints();
void set_endpoints(CloudEndpoints e);

// The updater over the addresses in use, replacing this process's own program.
UpdaterSettings updater_settings();

}  // namespace tavro::cloud
