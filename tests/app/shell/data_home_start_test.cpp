// The program started by an account the system has no home for, with HOME unset: it says so and
// ends, writing nothing into the folder it was started from (where others could read the
// history or have planted the folder first).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tavro/testing/child_process.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace {

TEST(DataHomeStart, WithoutAnyHomeTheProgramRefusesToStartAndWritesNothingWhereItStands) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv to become an account without a home";
  tavro::testing::TempDir here;
  ASSERT_EQ(::chmod(here.path().c_str(), 0777), 0);  // the stranger could write here
  tavro::testing::ChildOptions opt;
  // An id the user database does not know: no home on record.
  opt.argv = {"/usr/bin/setpriv", "--reuid=54321", "--regid=54321", "--clear-groups", TAVRO_BINARY_DIR "/app/tavro"};
  opt.unset_env = {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"};
  opt.cwd = here.path();
  const auto r = tavro::testing::run_child(opt, "");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("sem pasta de dados: HOME não é um caminho absoluto"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(here.path())) << "something was written where the program stood";
}

}  // namespace
