/*
 * Opens a path only when it leads to a regular file, and reads it within a bound. RegularFile owns
 * the descriptor; its reads go through read_full at explicit offsets, so they leave the file
 * position alone and can be repeated in any order. read_regular_file and check_file_magic open,
 * read once and let the destructor close.
 */
#include "tavro/core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro {
namespace {

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "uma pasta";
  if (S_ISFIFO(mode)) return "um FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "um dispositivo";
  if (S_ISSOCK(mode)) return "um socket";
  return "um arquivo especial";
}

// Reads until n bytes or the end; -1 with errno on failure.
ssize_t read_full(int fd, char* out, std::size_t n, off_t at) {
  std::size_t have = 0;
  while (have < n) {
    const ssize_t got = ::pread(fd, out + have, n - have, at + static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // The end of the file is not an error: the caller gets a short count and decides what it
    // means.
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(have);
}

}  // namespace

Result<RegularFile> RegularFile::open(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(std::string(std::strerror(errno)));
  struct stat st {};
  // Asks about the descriptor already open, not the path, so the answer holds even if the path is
  // replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(std::string(std::strerror(e)));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("não é um arquivo comum (é " + kind_of(st.st_mode) + ")");
  }
  return RegularFile(fd, static_cast<std::uint64_t>(st.st_size));
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and then lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    // Ownership has moved; the other object's destructor must not close the same descriptor.
    other.fd_ = -1;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string> RegularFile::head(std::size_t n) const {
  std::string out(n, '\0');
  const ssize_t got = read_full(fd_, out.data(), n, 0);
  if (got < 0) return fail(std::string(std::strerror(errno)));
  // A file shorter than n gives a shorter string, not a failure.
  out.resize(static_cast<std::size_t>(got));
  return out;
}

Result<std::string> RegularFile::read_all(std::uint64_t max_bytes) const {
  // Refused before the buffer is allocated, so a huge file costs no memory.
  if (size_ > max_bytes) return fail("maior que " + std::to_string(max_bytes) + " bytes");
  // One byte past the limit tells a file that grew since it was measured.
  std::string out(static_cast<std::size_t>(size_) + 1, '\0');
  const ssize_t got = read_full(fd_, out.data(), out.size(), 0);
  if (got < 0) return fail(std::string(std::strerror(errno)));
  // A file measured at 10 bytes under a limit of 10 gets an 11-byte buffer; if 11 bytes arrive, it
  // has grown past the limit.
  if (static_cast<std::uint64_t>(got) > max_bytes) return fail("maior que " + std::to_string(max_bytes) + " bytes");
  out.resize(static_cast<std::size_t>(got));
  return out;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto file = RegularFile::open(path);
  if (!file) return fail(std::move(file).error());
  return file->read_all(max_bytes);
}

Status<std::string> check_file_magic(const std::filesystem::path& path, std::string_view magic) {
  auto file = RegularFile::open(path);
  if (!file) return fail(std::move(file).error());
  auto head = file->head(magic.size());
  if (!head) return fail(std::move(head).error());
  // A file shorter than the magic also ends here, because its shorter head cannot be equal.
  if (*head != magic) return fail(std::string("não começa como o formato esperado"));
  return {};
}

}  // namespace tavro
