#include "tavro/core/thread_name.hpp"
#include "tavro/platform/system.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace tavro {

std::uint64_t total_memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

Status<> spawn_detached(const std::vector<std::string>& argv_in) {
  if (argv_in.empty()) return fail(std::string("nothing to start"));
  std::vector<std::string> args = argv_in;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail(std::string(std::strerror(rc)));
  std::thread([pid] {
    name_this_thread("child-reaper");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Status<> open_url(const std::string& url) { return spawn_detached({"xdg-open", url}); }

}  // namespace tavro
