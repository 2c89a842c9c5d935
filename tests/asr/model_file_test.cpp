/*
 * Checks that a model name resolves inside the data folder only when it is a plain file name.
 */
#include <gtest/gtest.h>

#include "tavro/asr/model_file.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::asr {
namespace {

TEST(WhisperModelFile, OnlyPlainNamesBecomePathsInTheDataFolder) {
  testing::ScopedDataDir data;
  EXPECT_EQ(whisper_model_file("ggml-tiny.bin"), data.data() / "ggml-tiny.bin");
  for (std::string_view bad : {"", ".", "..", "../ggml-tiny.bin", "/etc/passwd", "a/b"})
    EXPECT_FALSE(whisper_model_file(bad)) << bad;
  // The explicit length keeps the NUL inside the name.
  EXPECT_FALSE(whisper_model_file(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace tavro::asr
