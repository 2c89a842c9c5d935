// The page's update command as a user runs it: the runner, started from its own copy of the
// program file, installs a signed release over that file and restarts into it. The release
// is a script that says it ran and with which arguments. The runner starts as the program
// does, through the one start both share (take_launch_arguments).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "minisign_keys.hpp"
#include "tavro/core/json.hpp"
#include "tavro/testing/child_process.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

TEST(UpdateInstall, RestartsIntoTheInstalledProgram) {
  testing::MinisignKeys keys;
  ASSERT_TRUE(keys.ok()) << "minisign could not make a key";
  testing::TempDir dir;
  const fs::path home = dir.path() / "home", bin = dir.path() / "bin", program = bin / "tavro";
  fs::create_directories(home / "Tavro" / "models");
  fs::create_directories(bin);
  std::ofstream(home / "Tavro" / "models" / "medicao-uso") << "0";
  fs::copy_file(TAVRO_COMMAND_RUNNER, program);
  fs::permissions(program, fs::perms::owner_all);

  const std::string release = "#!/bin/sh\nprintf 'restarted:'\nprintf '[%s]' \"$@\"\necho\n";
  const fs::path signed_file = dir.path() / "release";
  std::ofstream(signed_file) << release;
  const std::string signature = keys.sign(signed_file);

  testing::LoopbackServer srv;
  srv.server().Get("/feed", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(dump_compact(Json{{"version", "999.0.0"}, {"url", srv.base() + "/pkg"}, {"signature", signature}}),
                    "application/json");
  });
  srv.server().Get("/pkg", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(release, "application/octet-stream");
  });
  srv.start();

  // Started by a sign-in link, whose memory the start overwrites: the restart leaves the link
  // out and adds no empty argument in its place.
  testing::ChildOptions opt;
  opt.argv = {program.string(), "--update-feed", srv.base() + "/feed", "tavro://auth?token=used-once-token",
              "--update-key", keys.public_key(), home.string()};
  opt.deadline = std::chrono::seconds(60);
  const auto run = testing::run_child(opt, "{\"cmd\":\"update_install\",\"id\":1}\n");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The restarted program got the runner's own arguments; no reply comes from a process that
  // is no longer there.
  EXPECT_NE(run.out.find("restarted:[--update-feed][" + srv.base() + "/feed][--update-key][" + keys.public_key() +
                         "][" + home.string() + "]\n"),
            std::string::npos)
      << run.out << run.err;
  std::ifstream in(program);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), release);
}

}  // namespace
}  // namespace tavro
