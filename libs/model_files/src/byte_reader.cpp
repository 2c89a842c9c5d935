/*
 * Serves forward reads from a window of the file held in memory, which fill reloads when the
 * wanted offset lies outside it. skip moves only pos_, so passing over large data costs no
 * reading. Requests are first checked against the size the RegularFile recorded.
 */
#include "byte_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tavro::model_files {
namespace {

constexpr std::size_t kBufferBytes = 16 * 1024;

}  // namespace

bool ByteReader::fill(std::uint64_t at) {
  buffer_.resize(kBufferBytes);
  std::size_t have = 0;
  while (have < buffer_.size()) {
    const ssize_t got = ::pread(fd_, buffer_.data() + have, buffer_.size() - have, static_cast<off_t>(at + have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // An empty window matches no offset, so the next read must load again.
      buffer_.clear();
      return false;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  buffer_.resize(have);
  buffer_at_ = at;
  return true;
}

bool ByteReader::read(void* out, std::size_t n) {
  if (n > left()) return false;
  auto* dest = static_cast<char*>(out);
  std::uint64_t at = pos_;
  std::size_t done = 0;
  while (done < n) {
    if (at < buffer_at_ || at >= buffer_at_ + buffer_.size()) {
      if (!fill(at) || buffer_.empty()) return false;  // the file shrank under us
    }
    const std::size_t offset = static_cast<std::size_t>(at - buffer_at_);
    const std::size_t take = std::min(n - done, buffer_.size() - offset);
    std::memcpy(dest + done, buffer_.data() + offset, take);
    done += take;
    at += take;
  }
  // Moved only once every byte is copied, so a failed read consumes nothing.
  pos_ = at;
  return true;
}

bool ByteReader::skip(std::uint64_t n) {
  if (n > left()) return false;
  pos_ += n;
  return true;
}

bool ByteReader::read_string(std::string& out, std::size_t n) {
  // Tested before the resize, so a false length cannot cause a huge allocation.
  if (n > left()) return false;
  out.resize(n);
  return read(out.data(), n);
}

}  // namespace tavro::model_files
