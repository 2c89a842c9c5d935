/*
 * Checks that the Whisper catalogue joins a fixed, ordered list of four models with the state of
 * the data folder at the time of the call. Each test points the data folder at a scoped directory
 * first, because whisper_catalogue() and active_whisper_model() take no path. One test covers the
 * fixed fields and their JSON form, the other how files and the .active marker set the two flags.
 */
#include "tavro/cloud/whisper_catalog.hpp"

#include <gtest/gtest.h>

#include "tavro/testing/model_files.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::cloud {
namespace {

TEST(WhisperCatalog, FreshDataFolder) {
  testing::ScopedDataDir dir;
  auto rows = whisper_catalogue();
  // Stops the test here on a wrong count, since the loop and rows[3] index without a bounds check.
  ASSERT_EQ(rows.size(), 4u);
  const char* ids[] = {"ggml-tiny.bin", "ggml-base.bin", "ggml-small.bin", "ggml-large-v3-turbo.bin"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].id, ids[i]);
    EXPECT_FALSE(rows[i].downloaded);
    EXPECT_FALSE(rows[i].active);
    EXPECT_EQ(rows[i].url, whisper_download_base() + "/" + ids[i]);
  }
  EXPECT_TRUE(whisper_download_base().ends_with("/resolve/main"));
  auto j = to_json(rows[3]);
  std::vector<std::string> keys;
  // Keys are compared in iteration order, and the expected list is not alphabetical, so a JSON
  // object that sorts its keys would fail.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "size_mb", "ram_recommended", "languages", "quality", "speed",
                                            "speed_level", "description", "url", "downloaded", "active"}));
  EXPECT_EQ(j["size_mb"], 1620);
  EXPECT_EQ(j["ram_recommended"], "16 GB");
  // The texts speak of this platform: no Apple chip, no Mac.
  for (const auto& r : rows) {
    for (const std::string& text : {r.description, r.quality, r.speed}) {
      EXPECT_EQ(text.find("Apple"), std::string::npos) << text;
      EXPECT_EQ(text.find("Mac"), std::string::npos) << text;
    }
  }
}

TEST(WhisperCatalog, ActiveAndDownloadedFromDisk) {
  testing::ScopedDataDir dir;
  // The padding must be trimmed on reading: this has to match the id "ggml-small.bin" exactly.
  dir.put(".active", " ggml-small.bin\n");
  dir.put("ggml-base.bin", testing::whisper_model_bytes());
  // Only a model counts: a folder, a non-model file or a dangling link does not.
  std::filesystem::create_directories(dir.data() / "ggml-tiny.bin");
  dir.put("ggml-small.bin", "<html>");
  std::filesystem::create_symlink(dir.data() / "gone", dir.data() / "ggml-large-v3-turbo.bin");
  auto rows = whisper_catalogue();
  EXPECT_FALSE(rows[0].downloaded);
  EXPECT_TRUE(rows[1].downloaded);
  EXPECT_FALSE(rows[3].downloaded);
  EXPECT_FALSE(rows[1].active);
  EXPECT_TRUE(rows[2].active);  // active while not downloaded
  EXPECT_FALSE(rows[2].downloaded);
  EXPECT_EQ(active_whisper_model(), "ggml-small.bin");

  // A name outside the catalogue matches no row, so none is active.
  dir.put(".active", "my-own.bin");
  for (const auto& r : whisper_catalogue()) EXPECT_FALSE(r.active);
  dir.put(".active", "  \n");
  EXPECT_EQ(active_whisper_model(), std::nullopt);

  ASSERT_TRUE(write_active_whisper("ggml-tiny.bin").ok());
  // Written bare, without a trailing newline, though reading tolerates one.
  EXPECT_EQ(testing::read_file(dir.data() / ".active"), "ggml-tiny.bin");
}

}  // namespace
}  // namespace tavro::cloud
