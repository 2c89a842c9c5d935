/*
 * Creates, continues and replaces files without writing through a link that stands at the name.
 * Continuing falls back to a fresh file when the existing one does not pass the checks, while
 * replacing goes through a temporary file and a rename. The first two return an open descriptor,
 * which the caller must close.
 */
#include "tavro/core/fresh_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavro {
namespace {

std::string failure(const std::filesystem::path& path, int err) { return path.string() + ": " + std::strerror(err); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result<int> create_fresh_file(const std::filesystem::path& path, mode_t mode) {
  // ENOENT means there was nothing to remove. EISDIR and EPERM are what unlink gives for a
  // directory, which the exclusive open then reports as existing.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM)
    return fail(failure(path, errno));
  // O_EXCL refuses any name that exists again by now, a link included, dangling or not.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(failure(path, errno));
  return fd;
}

Result<ContinuedFile> open_file_to_continue(const std::filesystem::path& path, mode_t mode) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a reader; F_SETFL below clears it and
  // keeps O_APPEND.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() &&
        ::fcntl(fd, F_SETFL, O_APPEND) == 0)
      return ContinuedFile{fd, static_cast<std::uint64_t>(st.st_size)};
    ::close(fd);
  }
  auto fresh = create_fresh_file(path, mode);
  if (!fresh) return fail(std::move(fresh).error());
  return ContinuedFile{*fresh, 0};
}

Status<> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  // Made in the target's own directory, since rename cannot cross file systems. Until that rename,
  // readers see the old content whole.
  std::string tmp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return fail(failure(path, errno));
  // Takes the error as a number because close and unlink may overwrite errno.
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(failure(path, err));
  };
  // mkstemp creates the file as 0600; fchmod sets the wanted mode regardless of the umask.
  if (::fchmod(fd, mode) != 0) return abandon(errno);
  if (!write_all(fd, bytes)) return abandon(errno ? errno : EIO);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(failure(path, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(failure(path, err));
  }
  return {};
}

}  // namespace tavro
