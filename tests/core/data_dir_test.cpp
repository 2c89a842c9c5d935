#include "tavro/core/data_dir.hpp"

#include <gtest/gtest.h>

#include "tavro/testing/temp_dir.hpp"

namespace tavro {
namespace {

using testing::ScopedEnv;

TEST(DataDir, FollowsXdgThenHomeThenRelative) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string expected;
  } cases[] = {
      {"/x/data", "/home/u", "/x/data/Tavro/models"},
      {std::nullopt, "/home/u", "/home/u/.local/share/Tavro/models"},
      {"relative/xdg", "/home/u", "/home/u/.local/share/Tavro/models"},
      {std::nullopt, std::nullopt, "models"},
      {"", "", "models"},
  };
  for (const auto& c : cases) {
    ScopedEnv x("XDG_DATA_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(models_dir().string(), c.expected);
    EXPECT_EQ(model_path("ggml-tiny.bin"), std::filesystem::path(c.expected) / "ggml-tiny.bin");
  }
}

TEST(DataDir, PlainFileNames) {
  for (const char* good : {"ggml-tiny.bin", ".active", "a..b", "modelo com espaço"})
    EXPECT_TRUE(is_plain_file_name(good)) << good;
  for (std::string bad : std::initializer_list<std::string>{"", ".", "..", "../x", "a/b", "/etc/passwd", std::string("a\0b", 3)})
    EXPECT_FALSE(is_plain_file_name(bad)) << bad;
}

TEST(DataDir, OnlyPlainNamesBecomeDataFiles) {
  testing::ScopedDataDir data;
  EXPECT_EQ(data_file("ggml-tiny.bin"), data.data() / "ggml-tiny.bin");
  for (std::string_view bad : {"", ".", "..", "../ggml-tiny.bin", "/etc/passwd", "a/b"})
    EXPECT_FALSE(data_file(bad)) << bad;
  EXPECT_FALSE(data_file(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace tavro
