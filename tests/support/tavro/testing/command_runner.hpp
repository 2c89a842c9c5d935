#pragma once
// Drives the headless command runner as another process: JSON lines in, replies and events
// out. The test target defines TAVRO_COMMAND_RUNNER as the runner's path.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tavro/core/json.hpp"

namespace tavro::testing {

struct RunnerOutput {
  std::vector<Json> lines;
  int exit_code = -1;

  // The reply carrying this id.
  Json reply(int id) const {
    for (const auto& l : lines)
      if (l.contains("id") && l["id"] == id) return l;
    ADD_FAILURE() << "no reply with id " << id;
    return Json();
  }
  std::vector<Json> events() const {
    std::vector<Json> out;
    for (const auto& l : lines)
      if (l.contains("event")) out.push_back(l);
    return out;
  }
};

// Starts the runner on the data home with the options given, writes the input, closes it
// and reads everything. on_line, if given, sees each line as soon as the runner writes it, so a
// test can let a stand-in server answer only once the runner has said something.
inline RunnerOutput run_commands(const std::filesystem::path& data_home, const std::vector<std::string>& input,
                                 const std::vector<std::string>& options = {},
                                 const std::function<void(const Json&)>& on_line = {}) {
  int to_child[2], from_child[2];
  EXPECT_EQ(::pipe(to_child), 0);
  EXPECT_EQ(::pipe(from_child), 0);
  std::vector<std::string> argv_text{TAVRO_COMMAND_RUNNER};
  argv_text.insert(argv_text.end(), options.begin(), options.end());
  argv_text.push_back(data_home.string());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::close(to_child[1]);
    ::close(from_child[0]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  std::string text;
  for (const auto& l : input) text += l + "\n";
  // The runner reads everything before its last replies, so writing first cannot block
  // for inputs this small.
  EXPECT_EQ(::write(to_child[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(to_child[1]);
  RunnerOutput run;
  std::string out;
  std::size_t start = 0;
  // Parses the whole lines from start on; at the end, a last line without its break too.
  auto take_lines = [&](bool at_end) {
    while (start < out.size()) {
      auto end = out.find('\n', start);
      if (end == std::string::npos) {
        if (!at_end) return;
        end = out.size();
      }
      auto j = parse_json(std::string_view(out).substr(start, end - start));
      EXPECT_TRUE(j.ok()) << out.substr(start, end - start);
      if (j) {
        run.lines.push_back(*j);
        if (on_line) on_line(*j);
      }
      start = end + 1;
    }
  };
  char buf[4096];
  ssize_t n;
  while ((n = ::read(from_child[0], buf, sizeof buf)) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
    take_lines(false);
  }
  take_lines(true);
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace tavro::testing
