/*
 * Writes preference files and reads them back as text, numbers and flags, and checks what a failed
 * write reports. The functions under test take only a preference's name, so each test first sets
 * up a ScopedDataDir and keeps it alive while it runs. Tests of reading place raw bytes with
 * put(), and tests of writing look at the folder directly, so neither side hides a mistake in the
 * other.
 */
#include "tavro/core/prefs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavro/core/data_dir.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro {
namespace {

TEST(Prefs, ReadTrimsAndRejectsNonUtf8) {
  testing::ScopedDataDir dir;
  EXPECT_EQ(read_pref("missing"), std::nullopt);
  dir.put("a", "  ggml-small.bin\r\n");
  EXPECT_EQ(read_pref("a"), "ggml-small.bin");
  dir.put("blank", " \n ");
  // A blank file is present and reads as empty text, unlike a missing one; read_pref_nonempty
  // folds the two together.
  EXPECT_EQ(read_pref("blank"), "");
  EXPECT_EQ(read_pref_nonempty("blank"), std::nullopt);
  // The byte 0xff occurs nowhere in UTF-8, so the whole preference reads as absent instead of
  // passing broken text on.
  dir.put("bad", "\xff\xfe");
  EXPECT_EQ(read_pref("bad"), std::nullopt);
}

// Whatever stands at a preference's name reads as absent at once: a FIFO without a writer
// would hold the reader (and every command queued behind it) for good, and a file of
// gigabytes would be read whole into memory.
TEST(Prefs, OnlyRegularFilesUpToTheLimitAreRead) {
  testing::ScopedDataDir dir;
  // Exactly kMaxPrefBytes bytes, which trim down to "1".
  dir.put("at-limit", std::string(kMaxPrefBytes - 1, ' ') + "1");
  // One byte over the limit. It too would trim to "1", so expecting nothing shows that the raw
  // size counts and that the text is not cut at the limit and used.
  dir.put("past-limit", "1" + std::string(kMaxPrefBytes, ' '));
  ASSERT_EQ(::mkfifo((dir.data() / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.data() / "device");
  std::filesystem::create_directories(dir.data() / "folder");

  const struct {
    const char* name;
    std::optional<std::string> text;
  } cases[] = {{"at-limit", "1"}, {"past-limit", std::nullopt}, {"fifo", std::nullopt},
               {"device", std::nullopt}, {"folder", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_pref(c.name), c.text);
    // The number and flag readers must treat a refused file as missing: no number, and a flag left
    // off.
    EXPECT_EQ(read_pref_number(c.name), c.text ? std::optional<double>(1) : std::nullopt);
    EXPECT_EQ(pref_off_unless_one(c.name), c.text.has_value());
  }
}

TEST(Prefs, WriteCreatesFolderAndReplacesWhole) {
  testing::ScopedDataDir dir;
  ASSERT_TRUE(write_pref(".target-lang", "pt-br").ok());
  EXPECT_EQ(testing::read_file(dir.data() / ".target-lang"), "pt-br");
  // The second value is shorter on purpose: writing over the old bytes without replacing them
  // would leave "en-br".
  ASSERT_TRUE(write_pref(".target-lang", "en").ok());
  EXPECT_EQ(testing::read_file(dir.data() / ".target-lang"), "en");
  // Nothing but the file itself is left behind by the atomic replace.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.data())) (void)e, ++files;
  EXPECT_EQ(files, 1);
}

TEST(Prefs, WrittenFilesAndTheirFolderAreTheAccountsAloneWhateverTheUmask) {
  testing::ScopedDataDir data;
  // A zero umask takes no bits away from a new file or folder, so the 0600 and 0700 below must
  // come from write_pref itself.
  const mode_t old = ::umask(0);
  ASSERT_TRUE(write_pref(".bg-alpha", "0.5"));
  ::umask(old);
  struct stat st{};
  ASSERT_EQ(::stat((data.data() / ".bg-alpha").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(data.data().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(Prefs, WriteFailuresNameTheStep) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  testing::ScopedDataDir dir;
  std::filesystem::create_directories(dir.data());
  // The folder exists and can be entered but takes no new entries, so the failure falls on the
  // Write step and not on CreateFolder.
  std::filesystem::permissions(dir.data(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto r = write_pref("x", "1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().step, PrefWriteError::Step::Write);
  std::filesystem::permissions(dir.root(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::filesystem::remove_all(dir.data());
}

TEST(Prefs, WriteIntoAFileWhereTheFolderShouldBe) {
  testing::ScopedDataDir dir;
  std::filesystem::create_directories(dir.root() / "Tavro");
  FILE* f = fopen((dir.root() / "Tavro" / "models").c_str(), "w");
  fclose(f);
  auto r = write_pref("x", "1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().step, PrefWriteError::Step::CreateFolder);
  EXPECT_FALSE(r.error().message.empty());
  // save_pref meets the same obstacle and returns plain text: the caller's prefix followed by
  // write_pref's message.
  auto saved = save_pref("x", "1", "salvar: ");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "salvar: " + r.error().message);
}

TEST(Prefs, Booleans) {
  testing::ScopedDataDir dir;
  // Only a trimmed "0" turns the first kind off and only a trimmed "1" turns the second on. Any
  // other text, such as "00", "false" or "true", leaves each at its default.
  struct Case {
    std::optional<std::string> content;
    bool on_unless_zero, off_unless_one;
  } cases[] = {
      {std::nullopt, true, false}, {"0", false, false}, {" 0\n", false, false}, {"1", true, true},
      {"", true, false},           {"false", true, false}, {"true", true, false}, {"00", true, false},
  };
  for (const auto& c : cases) {
    // Clears the previous row's file so that a row without content really reads as missing;
    // removing a file that is not there is no error.
    std::filesystem::remove(dir.data() / "flag");
    if (c.content) dir.put("flag", *c.content);
    EXPECT_EQ(pref_on_unless_zero("flag"), c.on_unless_zero) << c.content.value_or("<missing>");
    EXPECT_EQ(pref_off_unless_one("flag"), c.off_unless_one) << c.content.value_or("<missing>");
  }
}

TEST(Prefs, NumbersAndShortestText) {
  testing::ScopedDataDir dir;
  struct Case {
    std::string content;
    std::optional<double> value;
  } cases[] = {{" 0.4 ", 0.4}, {"abc", std::nullopt}, {"2", 2.0}, {"", std::nullopt},
               {"1e-1", 0.1},  {"0.5x", std::nullopt}, {"-0.2", -0.2}};
  for (const auto& c : cases) {
    dir.put("n", c.content);
    // The whole text must be a number, so "0.5x" gives nothing instead of 0.5.
    EXPECT_EQ(read_pref_number("n"), c.value) << c.content;
  }
  EXPECT_EQ(shortest_decimal(0.55), "0.55");
  EXPECT_EQ(shortest_decimal(1.0), "1");
  EXPECT_EQ(shortest_decimal(0.3), "0.3");
  EXPECT_EQ(shortest_decimal(0.0), "0");
}

}  // namespace
}  // namespace tavro
