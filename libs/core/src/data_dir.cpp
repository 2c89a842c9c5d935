/*
 * Works out where the program keeps its models and creates that directory with access for its
 * owner alone. The base comes from the environment, or from the system's user database when the
 * environment has no absolute path; the other paths are built on it. Asking for a path creates
 * nothing: ensure_data_dir() does that. data_file() differs from model_path() in checking the name
 * first.
 */
#include "tavro/core/data_dir.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tavro {
namespace {

bool absolute(const char* p) { return p && p[0] == '/'; }

// The running account's home as the system's user database has it (empty when it has none).
// Read once: an account's home does not move while the program runs.
const std::string& account_home() {
  static const std::string home = [] {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit. From 16384 bytes the buffer doubles at most six times,
    // to 1 MiB; if that is still too small, the home counts as empty.
    while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
      buf.resize(buf.size() * 2);
    // pw_dir points into buf, which ends with this lambda, so the text is copied.
    return found && found->pw_dir ? std::string(found->pw_dir) : std::string();
  }();
  return home;
}

std::string errno_text(const std::filesystem::path& p) { return p.string() + ": " + std::strerror(errno); }

}  // namespace

Result<std::filesystem::path> data_home_from(const char* xdg_data_home, const char* home, const char* account) {
  // The XDG rules ignore a relative XDG_DATA_HOME; a relative HOME is no home either.
  if (absolute(xdg_data_home)) return std::filesystem::path(xdg_data_home);
  if (absolute(home)) return std::filesystem::path(home) / ".local" / "share";
  if (absolute(account)) return std::filesystem::path(account) / ".local" / "share";
  return fail(std::string(
      "sem pasta de dados: HOME não é um caminho absoluto e o sistema não informa a pasta pessoal deste usuário "
      "(defina HOME ou XDG_DATA_HOME)"));
}

Result<std::filesystem::path> data_home() {
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The user database is read only when the environment does not answer.
  if (absolute(xdg) || absolute(home)) return data_home_from(xdg, home, nullptr);
  // An empty account home is not absolute either, so it ends in the error of data_home_from().
  return data_home_from(xdg, home, account_home().c_str());
}

std::filesystem::path models_dir() {
  auto home = data_home();
  // /dev/null is not a directory, so without a data home creating or opening anything below this
  // path fails instead of landing in the working directory.
  return (home ? *home : std::filesystem::path("/dev/null")) / "Tavro" / "models";
}

std::filesystem::path model_path(std::string_view name) { return models_dir() / std::string(name); }

Status<> create_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path walked;
  // Goes from the root down, e.g. /, /home, /home/u. Components that exist keep their mode; one
  // that is not a directory makes the next mkdir fail, or the check in ensure_data_dir() if it is
  // the last.
  for (const auto& part : dir) {
    walked /= part;
    if (::mkdir(walked.c_str(), 0700) == 0) {
      // The umask can take bits from mkdir's mode; chmod sets exactly 0700.
      if (::chmod(walked.c_str(), 0700) != 0) return fail(errno_text(walked));
    } else if (errno != EEXIST) {
      return fail(errno_text(walked));
    }
  }
  return {};
}

Status<> ensure_data_dir() {
  const auto dir = models_dir();
  if (auto made = create_private_dirs(dir); !made) return made;
  struct stat st{};
  // lstat does not follow a link, so a symbolic link in this place is refused as not a directory.
  if (::lstat(dir.c_str(), &st) != 0) return fail(errno_text(dir));
  if (!S_ISDIR(st.st_mode)) return fail(dir.string() + ": não é uma pasta");
  // Mode 0755 has 055 left under the 077 mask, so it is tightened to 0700; 0700 leaves 0 and is
  // not touched.
  if (st.st_uid == ::getuid() && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return fail(errno_text(dir));
  return {};
}

bool is_plain_file_name(std::string_view name) {
  // ".." would step out of the models directory, and joining a name such as "/x" would replace
  // that directory's path altogether.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\0') return false;
  return true;
}

std::optional<std::filesystem::path> data_file(std::string_view name) {
  if (!is_plain_file_name(name)) return std::nullopt;
  return model_path(name);
}

}  // namespace tavro
