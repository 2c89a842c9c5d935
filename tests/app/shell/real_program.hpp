#pragma once
// The real program started as a desktop starts it, for the tests that launch it: its own data
// and runtime folders under a temporary root, the test hooks on, its error output in a file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tavro/testing/temp_dir.hpp"

extern char** environ;

namespace tavro::testing {

inline const char* kProgram = TAVRO_BINARY_DIR "/app/tavro";

class Program {
 public:
  Program(const std::vector<std::string>& env, const std::string& err_file, const std::vector<std::string>& args = {}) {
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> argv = {const_cast<char*>(kProgram)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kProgram, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The exit code once the program ended within the time, else nullopt (-1 for a signal).
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

// A shell command's standard output.
inline std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = ::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Polls every 100 ms, not faster: each look may start a process (xdotool, xprop).
inline bool eventually(const std::function<bool()>& check, std::chrono::seconds limit) {
  using namespace std::chrono_literals;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (check()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return check();
}

// The test's environment with the program's folders under root (its "run" folder made here)
// and the test hooks on.
inline std::vector<std::string> program_env(const TempDir& root) {
  ::mkdir((root.path() / "run").c_str(), 0700);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("XDG_DATA_HOME=", 0) == 0 || v.rfind("XDG_RUNTIME_DIR=", 0) == 0 || v.rfind("HOME=", 0) == 0 ||
        v.rfind("TAVRO_", 0) == 0 || v.rfind("WHISPER_MODEL_ID=", 0) == 0) {
      continue;
    }
    env.push_back(v);
  }
  env.push_back("HOME=" + root.path().string());
  env.push_back("XDG_DATA_HOME=" + (root.path() / "data").string());
  env.push_back("XDG_RUNTIME_DIR=" + (root.path() / "run").string());
  env.push_back("TAVRO_TEST_HOOKS=1");
  return env;
}

}  // namespace tavro::testing
