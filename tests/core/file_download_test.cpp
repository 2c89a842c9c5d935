#include "tavro/core/file_download.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavro {
namespace {

namespace fs = std::filesystem;

TEST(FileDownload, TemporaryNameReplacesTheExtension) {
  EXPECT_EQ(part_path("/d/ggml-base.bin"), fs::path("/d/ggml-base.part"));
  EXPECT_EQ(part_path("/d/ggml-large-v3-turbo.bin"), fs::path("/d/ggml-large-v3-turbo.part"));
  EXPECT_EQ(part_path("/d/voices-v1.0.bin"), fs::path("/d/voices-v1.0.part"));
  EXPECT_EQ(part_path("/d/model"), fs::path("/d/model.part"));
}

TEST(FileDownload, OneClaimPerFileWhateverItsSpelling) {
  const fs::path abs = fs::current_path() / "x" / "model.bin";
  auto first = claim_download(abs);
  ASSERT_TRUE(first);
  EXPECT_FALSE(claim_download("x/model.bin"));
  EXPECT_FALSE(claim_download(fs::current_path() / "x" / "." / "model.bin"));
  EXPECT_TRUE(claim_download(abs.parent_path() / "other.bin"));
  first.reset();
  EXPECT_TRUE(claim_download("x/model.bin"));
}

}  // namespace
}  // namespace tavro
