/*
 * Reports the physical memory size, looks programs up on PATH and starts them without a shell.
 * open_url is a plain use of spawn_detached, so its success means that the handler started, not
 * that the address opened.
 */
#include "tavro/core/thread_name.hpp"
#include "tavro/platform/system.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace tavro {

std::uint64_t total_memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // totalram counts units of mem_unit bytes; widening it first keeps the product in 64 bits.
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

Status<> spawn_detached(const std::vector<std::string>& argv_in) {
  if (argv_in.empty()) return fail(std::string("nothing to start"));
  // argv needs writable, terminated strings, so the arguments are copied. `args` must not change
  // once the pointers are taken.
  std::vector<std::string> args = argv_in;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number instead of setting errno.
  if (rc != 0) return fail(std::string(std::strerror(rc)));
  std::thread([pid] {
    name_this_thread("child-reaper");
    int status = 0;
    // Without this wait the ended child would stay a zombie. A signal only restarts the wait;
    // other errors end it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

bool on_search_path(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return false;
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // `<=` lets a trailing empty entry count: "/bin:" has size 5, so the second pass starts at 5,
  // finds end == start and looks in ".".
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    // An empty entry is the current folder, as the search path has it.
    const std::string dir = end == start ? std::string(".") : dirs.substr(start, end - start);
    const std::string file = dir + "/" + program;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

Status<> open_url(const std::string& url) { return spawn_detached({"xdg-open", url}); }

}  // namespace tavro
