#pragma once
// A tmpfs of a few hundred kilobytes mounted on a private folder for one test, so a disk can
// fill up for real. Mounting needs root (CI runs the tests as root); where it is not allowed,
// error() says why and the test skips with it.
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tavro/testing/temp_dir.hpp"

namespace tavro::testing {

class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      error_ = std::string("cannot mount a small tmpfs here (") + std::strerror(errno) +
               "); the disk-full tests need root";
    } else {
      mounted_ = true;
    }
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return dir_.path(); }

  // Fills what is left with one file; removing it frees the space again.
  void fill() const {
    FILE* f = std::fopen(filler().c_str(), "ab");
    if (!f) return;
    static const char block[4096] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block && std::fflush(f) == 0) {
    }
    // Whatever a partial block left.
    while (std::fwrite(block, 1, 1, f) == 1 && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  void free_space() const { std::filesystem::remove(filler()); }

 private:
  std::filesystem::path filler() const { return dir_.path() / ".filler"; }
  TempDir dir_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace tavro::testing
