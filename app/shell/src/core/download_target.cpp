/*
 * Finds the folder for downloads and a file name in it that is not taken. The desktop's
 * xdg-user-dir tool is asked first, with Downloads under the home folder as the fallback; a
 * suggested name is reduced to a plain file name and numbered when it already exists.
 */
#include "tavro/shell/download_target.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

extern char** environ;

namespace tavro::shell {
namespace fs = std::filesystem;
namespace {

// What `xdg-user-dir DOWNLOAD` prints (a path: its first 4 KiB), or nullopt when it could not run
// or failed.
std::optional<std::string> xdg_download_answer() {
  int out[2];
  // Both ends close on exec, but the copy that dup2 puts on descriptor 1 does not, so the tool
  // keeps just its output. The parent closes its own write end after the spawn, or the read loop
  // would not see end of file.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char tool[] = "xdg-user-dir", which[] = "DOWNLOAD";
  char* argv[] = {tool, which, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, tool, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string answer;
  if (spawned == 0) {
    char buf[512];
    ssize_t n = 0;
    while (answer.size() < 4096 && ((n = ::read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);  // a tool still writing past the limit ends on the closed pipe
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

fs::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace

fs::path user_downloads_dir() { return downloads_dir(xdg_download_answer(), home_dir()); }

fs::path downloads_dir(const std::optional<std::string>& xdg_answer, const fs::path& home) {
  if (xdg_answer) {
    std::string dir = *xdg_answer;
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r' || dir.back() == ' ')) dir.pop_back();
    const fs::path p(dir);
    // xdg-user-dir prints the home folder when no download folder is set, so that answer counts as
    // none, with or without a trailing slash. An empty or relative answer is dropped too.
    if (p.is_absolute() && p.lexically_normal() != home.lexically_normal() &&
        p.lexically_normal() != (home / "").lexically_normal()) {
      return p;
    }
  }
  return home / "Downloads";
}

std::string safe_download_name(const std::string& suggested) {
  std::string name = suggested;
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  std::string clean;
  for (const char c : name) {
    // The unsigned cast keeps bytes from 0x80 up, so UTF-8 names survive while control characters
    // go.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
  }
  if (clean.empty() || clean == "." || clean == "..") return "download";
  return clean;
}

fs::path free_download_path(const fs::path& dir, const std::string& name) {
  const fs::path first = dir / name;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as taken.
  if (!fs::exists(fs::symlink_status(first, ec))) return first;
  const fs::path base(name);
  const std::string stem = base.stem().string();
  const std::string ext = base.extension().string();
  // With report.pdf taken, "report (2).pdf" is tried next. Just the last extension is split off:
  // a.tar.gz gives "a.tar (2).gz".
  for (int n = 2;; ++n) {
    fs::path candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

}  // namespace tavro::shell
