#pragma once
// Writing files in folders others may also write to (the data folder, the program's folder):
// a file is always created new, never opened where it stands, so a link planted at its name
// (to a file elsewhere) is replaced, not written through.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"

namespace tavro {

// Removes whatever stands at path (a file or a link; a folder stays and fails the create)
// and creates a new empty file there for writing, which the call fails rather than follow a
// link. Answers the open descriptor (close-on-exec), which the caller closes; the failure is
// "{path}: {system text}".
Result<int> create_fresh_file(const std::filesystem::path& path, mode_t mode = 0644);

// Opens the file at path to write on at its end, with its length, when it is a regular file of
// this user under that one name (never through a link); otherwise, or when there is none,
// the same as create_fresh_file with length 0.
struct ContinuedFile {
  int fd = -1;
  std::uint64_t length = 0;
};
Result<ContinuedFile> open_file_to_continue(const std::filesystem::path& path, mode_t mode = 0644);

// Writes bytes to a new temporary file in path's folder and renames it over path, so the
// file at path is either the old one or the whole new one and never a link's target.
Status<> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

}  // namespace tavro
