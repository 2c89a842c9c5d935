#pragma once
// Runs a program as a child process: input written to its stdin while its stdout and stderr
// are read (so neither side can block the other on a full pipe), under a deadline after which
// it is killed. For tests that drive the headless runner or the program itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavro::testing {

struct ChildResult {
  std::string out;
  std::string err;
  int exit_code = -1;    // -1 when it did not exit by itself
  int signal = 0;        // the signal that ended it, if one did
  bool timed_out = false;
  long max_resident_kib = 0;  // the child's peak resident size
};

struct ChildOptions {
  std::vector<std::string> argv;                     // argv[0] is the program's path
  std::map<std::string, std::string> env;            // set on top of the test's environment
  std::vector<std::string> unset_env;
  std::filesystem::path cwd;                         // empty: the test's own
  std::chrono::milliseconds deadline{std::chrono::seconds(120)};
  // When set, the input stays open after it has been written until this answers true for
  // the output so far (for work that runs on after the child has read its last line).
  std::function<bool(const std::string& out)> close_input_when;
  // When set, the child's address space limit (RLIMIT_AS), in bytes.
  std::optional<rlim_t> address_space_limit;
};

inline ChildResult run_child(const ChildOptions& opt, const std::string& input) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (const auto& name : opt.unset_env) ::unsetenv(name.c_str());
    for (const auto& [k, v] : opt.env) ::setenv(k.c_str(), v.c_str(), 1);
    if (opt.address_space_limit) {
      const rlimit as{*opt.address_space_limit, *opt.address_space_limit};
      ::setrlimit(RLIMIT_AS, &as);
    }
    if (!opt.cwd.empty() && ::chdir(opt.cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : opt.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);

  ChildResult r;
  std::size_t written = 0;
  int to_child = in[1];
  const auto input_done = [&] { return !opt.close_input_when || opt.close_input_when(r.out); };
  if (input.empty() && input_done()) {
    ::close(to_child);
    to_child = -1;
  }
  const auto until = std::chrono::steady_clock::now() + opt.deadline;
  int open_outputs = 2;
  char buf[65536];
  while (open_outputs > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // Input written whole but held open waits on the output alone.
    const bool writing = to_child >= 0 && written < input.size();
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (::poll(fds, writing ? 3 : 2, static_cast<int>(left.count())) < 0) continue;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        (k == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0) {
        ::close(k == 0 ? out[0] : err[0]);
        (k == 0 ? out[0] : err[0]) = -1;
        --open_outputs;
      }
    }
    if (writing && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(to_child, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) written = input.size();  // the child stopped reading
    }
    if (to_child >= 0 && written == input.size() && input_done()) {
      ::close(to_child);
      to_child = -1;
    }
  }
  if (to_child >= 0) ::close(to_child);
  if (out[0] >= 0) ::close(out[0]);
  if (err[0] >= 0) ::close(err[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.max_resident_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

}  // namespace tavro::testing
