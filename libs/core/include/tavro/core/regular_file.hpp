#pragma once
// Reading files that sit in the data folder, where anything may have been put: only regular
// files are opened (a FIFO would block the reader for good, a device would never end), the
// open never waits, and a read stops at a stated size.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"

namespace tavro {

// An open regular file, closed on destruction.
class RegularFile {
 public:
  // Follows symbolic links; anything but a regular file at the end (a FIFO, a device, a
  // folder, a dangling link) is refused with a text saying what it is (without the path,
  // which the caller names as it likes).
  static Result<RegularFile> open(const std::filesystem::path& path);

  RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  // Up to n bytes from the start (fewer when the file is shorter).
  Result<std::string> head(std::size_t n) const;
  // The whole file, refused when it holds more than max_bytes.
  Result<std::string> read_all(std::uint64_t max_bytes) const;

 private:
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The whole regular file at path, at most max_bytes of it.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Whether the regular file at path starts with magic; the reason when it does not.
Status<std::string> check_file_magic(const std::filesystem::path& path, std::string_view magic);

}  // namespace tavro
