/*
 * Checks where the data folder lands, which permissions it gets and which names may become files
 * in it. The choice of folder is tested first on plain strings given to data_home_from, then
 * through models_dir and model_path with real environment variables and the account record from
 * getpwuid. The permission test runs under two opposite umasks, since the resulting mode must not
 * depend on them.
 */
#include "tavro/core/data_dir.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavro/testing/temp_dir.hpp"

namespace tavro {
namespace {

using testing::ScopedEnv;

// A candidate that is null, empty or relative is passed over and the next one is tried. With
// "relative/xdg" and "/home/u" the answer is /home/u/.local/share: the XDG value is used as it
// stands, while either home gets .local/share added.
TEST(DataDir, FollowsXdgThenHomeThenTheAccountsHomeNeverARelativePath) {
  struct Case {
    const char *xdg, *home, *account;
    std::string expected;  // "!" when there is no data home
  } cases[] = {
      {"/x/data", "/home/u", "/home/acct", "/x/data"},
      {nullptr, "/home/u", "/home/acct", "/home/u/.local/share"},
      {"relative/xdg", "/home/u", nullptr, "/home/u/.local/share"},
      {nullptr, nullptr, "/home/acct", "/home/acct/.local/share"},
      {"", "", "/home/acct", "/home/acct/.local/share"},
      {nullptr, "relhome", "/home/acct", "/home/acct/.local/share"},
      {"rel", "relhome", "relacct", "!"},
      {nullptr, nullptr, "", "!"},
      {nullptr, nullptr, nullptr, "!"},
  };
  for (const auto& c : cases) {
    auto home = data_home_from(c.xdg, c.home, c.account);
    const std::string what = std::string(c.xdg ? c.xdg : "-") + " " + (c.home ? c.home : "-") + " " + (c.account ? c.account : "-");
    if (c.expected == "!") {
      ASSERT_FALSE(home) << what;
      EXPECT_NE(home.error().find("defina HOME ou XDG_DATA_HOME"), std::string::npos) << home.error();
    } else {
      ASSERT_TRUE(home) << what;
      EXPECT_EQ(home->string(), c.expected) << what;
    }
  }
}

TEST(DataDir, AHomeThatIsNotAbsoluteGivesWayToTheSystemsRecordOfTheAccount) {
  const passwd* pw = ::getpwuid(::getuid());
  if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/') GTEST_SKIP() << "this account has no home on record";
  const std::filesystem::path want = std::filesystem::path(pw->pw_dir) / ".local" / "share" / "Tavro" / "models";
  ScopedEnv x("XDG_DATA_HOME", std::nullopt);
  for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("relhome"),
                                                  std::optional<std::string>("")}) {
    ScopedEnv h("HOME", home);
    EXPECT_EQ(models_dir(), want) << home.value_or("(unset)");
    EXPECT_EQ(model_path("tavro.db"), want / "tavro.db");
  }
}

TEST(DataDir, TheFolderIsTheAccountsAloneWhateverTheUmask) {
  testing::ScopedDataDir data;
  // With nothing masked, a folder created with mode 0777 would keep it, so 0700 has to come from
  // the code under test.
  const mode_t old = ::umask(0);
  ASSERT_TRUE(ensure_data_dir());
  // The mask keeps the set-id and sticky bits too. A failed stat gives 07777, which cannot pass
  // for 0700.
  auto mode = [](const std::filesystem::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777u;
  };
  EXPECT_EQ(mode(data.data()), 0700u);
  EXPECT_EQ(mode(data.data().parent_path()), 0700u) << "made here, so made private";
  // A folder an earlier version left open to others is closed again.
  ASSERT_EQ(::chmod(data.data().c_str(), 0755), 0);
  ::umask(0277);  // a umask that would leave the owner without write
  ASSERT_TRUE(ensure_data_dir());
  EXPECT_EQ(mode(data.data()), 0700u);
  // Umask 0277 is still in force: mkdir with 0700 would yield 0500 here, so the mode cannot rest
  // on mkdir alone, for the parent either.
  const auto deeper = data.root() / "a" / "b";
  ASSERT_TRUE(create_private_dirs(deeper));
  EXPECT_EQ(mode(deeper), 0700u);
  EXPECT_EQ(mode(deeper.parent_path()), 0700u);
  ::umask(old);
}

TEST(DataDir, PlainFileNames) {
  for (const char* good : {"ggml-tiny.bin", ".active", "a..b", "modelo com espaço"})
    EXPECT_TRUE(is_plain_file_name(good)) << good;
  // The explicit length 3 keeps the NUL inside the string; without it the literal would end at
  // "a", which is a plain name.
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
