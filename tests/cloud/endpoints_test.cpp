// A run with the test hooks on reaches nothing but loopback stand-ins, whichever of them the
// test names.
#include <gtest/gtest.h>

#include <string>
#include <list>
#include <vector>

#include "tavro/cloud/endpoints.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::cloud {
namespace {

std::vector<std::string> every_address(const CloudEndpoints& e) {
  return {e.api_base,         e.site_base,           e.update_feed,
          e.whisper_base,     e.gguf.hub_base,       e.hub_base,
          e.voice_files.config, e.voice_files.voices, e.voice_files.model_quantized,
          e.voice_files.model_full, e.gemini_models_base};
}

TEST(Endpoints, ATestRunReachesOnlyLoopbackAddresses) {
  std::list<testing::ScopedEnv> unset;
  for (const char* name : {"TAVRO_TEST_API_BASE", "TAVRO_TEST_SITE_BASE", "TAVRO_TEST_UPDATE_FEED",
                           "TAVRO_TEST_WHISPER_BASE", "TAVRO_TEST_HUB_BASE", "TAVRO_TEST_VOICE_BASE",
                           "TAVRO_TEST_GEMINI_BASE"})
    unset.emplace_back(name, std::nullopt);
  for (const auto& address : every_address(test_run_endpoints()))
    EXPECT_TRUE(address.starts_with("http://127.0.0.1:9")) << address;

  testing::ScopedEnv api("TAVRO_TEST_API_BASE", "http://127.0.0.1:4000");
  testing::ScopedEnv gemini("TAVRO_TEST_GEMINI_BASE", "http://127.0.0.1:4001/models");
  const auto named = test_run_endpoints();
  EXPECT_EQ(named.api_base, "http://127.0.0.1:4000");
  EXPECT_EQ(named.gemini_models_base, "http://127.0.0.1:4001/models");
  EXPECT_EQ(named.hub_base, "http://127.0.0.1:9");

  // One stand-in for them all, as the headless runner's --outside-base lays them out.
  for (const auto& address : every_address(endpoints_all_at("http://127.0.0.1:5000")))
    EXPECT_TRUE(address.starts_with("http://127.0.0.1:5000")) << address;
}

}  // namespace
}  // namespace tavro::cloud
