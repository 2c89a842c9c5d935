// A preference written to a full disk: a clear error, the old value intact, no temporary
// file left behind.
#include <gtest/gtest.h>

#include "tavro/core/prefs.hpp"
#include "tavro/testing/small_tmpfs.hpp"

namespace tavro {
namespace {

TEST(DiskFull, PreferenceWriteFailsClearlyAndKeepsTheOldValue) {
  testing::SmallTmpfs disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.error();
  testing::ScopedEnv home("XDG_DATA_HOME", disk.path().string());
  ASSERT_TRUE(write_pref("target-lang", "pt"));
  disk.fill();

  for (const std::string& value : {std::string("de"), std::string(64 * 1024, 'x')}) {
    SCOPED_TRACE(value.size());
    auto r = write_pref("target-lang", value);
    // A two-byte value may still fit in the last block; a larger one never does.
    if (r) continue;
    EXPECT_EQ(r.error().step, PrefWriteError::Step::Write);
    EXPECT_EQ(r.error().message, std::strerror(ENOSPC));
    EXPECT_FALSE(save_pref("target-lang", value, "salvar idioma: ").ok());
  }
  EXPECT_NE(read_pref("target-lang"), std::string(64 * 1024, 'x'));
  EXPECT_TRUE(read_pref("target-lang") == "pt" || read_pref("target-lang") == "de");
  const auto folder = disk.path() / "Tavro" / "models";
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(e.path().filename(), "target-lang") << "left behind: " << e.path();
  }

  // Space again: the next write goes through.
  disk.free_space();
  ASSERT_TRUE(write_pref("target-lang", "es"));
  EXPECT_EQ(read_pref("target-lang"), "es");
}

}  // namespace
}  // namespace tavro
