#pragma once
// Reads a regular file front to back through a small buffer, with skips, for the format
// checks: every read says whether the bytes were there, so a file that ends early is told
// from one that does not.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "tavro/core/regular_file.hpp"

namespace tavro::model_files {

class ByteReader {
 public:
  explicit ByteReader(const RegularFile& file) : fd_(file.fd()), size_(file.size()) {}

  std::uint64_t size() const { return size_; }
  std::uint64_t pos() const { return pos_; }
  std::uint64_t left() const { return size_ - pos_; }
  bool at_end() const { return pos_ >= size_; }

  // False, with nothing consumed, when fewer than n bytes are left (or the read fails).
  bool read(void* out, std::size_t n);
  bool skip(std::uint64_t n);
  // A little-endian integer or float, as the ggml formats store them.
  template <class T>
  bool read_le(T& v) {
    static_assert(std::is_arithmetic_v<T>);
    unsigned char bytes[sizeof(T)];
    if (!read(bytes, sizeof bytes)) return false;
    std::memcpy(&v, bytes, sizeof bytes);  // the formats and every host here are little-endian
    return true;
  }
  bool read_string(std::string& out, std::size_t n);

 private:
  bool fill(std::uint64_t at);

  int fd_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
  std::string buffer_;
  std::uint64_t buffer_at_ = 0;
};

}  // namespace tavro::model_files
