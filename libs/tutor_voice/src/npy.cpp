/*
 * Decodes a .npy array of 32-bit floats held in memory into its shape and a flat vector in host
 * byte order. read_npy_f32 checks the magic and version, finds the header, and has parse_header
 * read it through DictScanner, a cursor that moves forward over the text. The element type then
 * decides whether bytes are swapped, and the shape gives the element count, which is checked
 * against the bytes present before anything is allocated for it. Failures carry a kind that tells
 * a bad header from unusable elements.
 */
#include "tavro/tutor_voice/npy.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <optional>

namespace tavro::tutor_voice {
namespace {

Failure<NpyError> header_error(std::string message) { return fail(NpyError{NpyError::Kind::Header, std::move(message)}); }
Failure<NpyError> element_error(std::string message) {
  return fail(NpyError{NpyError::Kind::Elements, std::move(message)});
}

// Reads a little-endian number from its highest byte down, so the bytes 0x76 0x00 give 118. The
// caller must have checked that the bytes exist. The cast to unsigned char keeps a byte of 0x80 or
// more from being sign-extended over the others.
std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + k]);
  return v;
}

// The header is a Python dict literal such as
//   {'descr': '<f4', 'fortran_order': False, 'shape': (510, 1, 256), }
// read by a small scanner that accepts exactly the forms numpy writes.
class DictScanner {
 public:
  explicit DictScanner(std::string_view s) : s_(s) {}

  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // On a mismatch only white space is consumed, so the caller can go on to try another form at the
  // same place.
  bool eat(char c) {
    skip_space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool peek(char c) {
    skip_space();
    return i_ < s_.size() && s_[i_] == c;
  }
  std::optional<std::string> string() {
    skip_space();
    if (i_ >= s_.size() || (s_[i_] != '\'' && s_[i_] != '"')) return std::nullopt;
    const char quote = s_[i_++];
    // Escapes are not interpreted: the text ends at the next quote of the kind that opened it, and
    // a backslash is an ordinary character.
    const std::size_t end = s_.find(quote, i_);
    if (end == std::string_view::npos) return std::nullopt;
    std::string out(s_.substr(i_, end - i_));
    i_ = end + 1;
    return out;
  }
  std::optional<bool> boolean() {
    skip_space();
    for (auto [word, value] : {std::pair{std::string_view("True"), true}, {std::string_view("False"), false}}) {
      if (s_.substr(i_).starts_with(word)) {
        i_ += word.size();
        return value;
      }
    }
    return std::nullopt;
  }
  std::optional<std::uint64_t> number() {
    skip_space();
    std::uint64_t v = 0;
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      const unsigned digit = static_cast<unsigned>(s_[i_] - '0');
      // Tests v * 10 + digit against the 64-bit limit without computing it, since the product
      // itself could wrap.
      if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
      v = v * 10 + digit;
      ++i_;
    }
    if (i_ < s_.size() && s_[i_] == 'L') ++i_;  // written by Python 2
    if (i_ == start) return std::nullopt;
    return v;
  }
  // Accepts "(510, 1, 256)", the one-element form "(3,)" with its trailing comma, and "()", which
  // gives an empty list.
  std::optional<std::vector<std::uint64_t>> tuple() {
    if (!eat('(')) return std::nullopt;
    std::vector<std::uint64_t> dims;
    while (!eat(')')) {
      auto n = number();
      if (!n) return std::nullopt;
      dims.push_back(*n);
      // The closing parenthesis is only peeked at, because the loop condition is what consumes it.
      if (!eat(',') && !peek(')')) return std::nullopt;
    }
    return dims;
  }
  bool at_end() {
    skip_space();
    return i_ == s_.size();
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

struct Header {
  std::string descr;
  std::vector<std::uint64_t> shape;
};

Result<Header, NpyError> parse_header(std::string_view text) {
  DictScanner in(text);
  if (!in.eat('{')) return header_error("array header is not a dictionary");
  std::optional<std::string> descr;
  std::optional<std::vector<std::uint64_t>> shape;
  bool fortran_seen = false;
  // Keys may come in any order, and a repeated key replaces the earlier value. As in tuple(), a
  // comma before the closing brace is optional.
  while (!in.eat('}')) {
    auto key = in.string();
    if (!key || !in.eat(':')) return header_error("array header is malformed");
    if (*key == "descr") {
      descr = in.string();
      if (!descr) return header_error("array header: 'descr' is not a text");
    } else if (*key == "shape") {
      shape = in.tuple();
      if (!shape) return header_error("array header: 'shape' is not a tuple of sizes");
    } else if (*key == "fortran_order") {
      // The elements are taken flat in stored order either way.
      if (!in.boolean()) return header_error("array header: 'fortran_order' is not a boolean");
      fortran_seen = true;
    } else {
      return header_error("array header has an unknown key '" + *key + "'");
    }
    if (!in.eat(',') && !in.peek('}')) return header_error("array header is malformed");
  }
  // Only white space may follow the dictionary; numpy pads the header with spaces and a newline to
  // align the data.
  if (!in.at_end()) return header_error("array header is malformed");
  if (!descr || !shape || !fortran_seen) return header_error("array header lacks 'descr', 'fortran_order' or 'shape'");
  return Header{std::move(*descr), std::move(*shape)};
}

}  // namespace

Result<VoiceArray, NpyError> read_npy_f32(std::string_view bytes) {
  static constexpr std::string_view kMagic("\x93NUMPY", 6);
  // Ten bytes cover the six of the magic, two of version and the two-byte length of version 1.
  // Versions 2 and 3 have a four-byte length, hence the further check for twelve.
  if (bytes.size() < 10 || !bytes.starts_with(kMagic)) return header_error("not a .npy array");
  const unsigned major = static_cast<unsigned char>(bytes[6]);
  std::size_t header_at = 0;
  std::size_t header_len = 0;
  if (major == 1) {
    header_at = 10;
    header_len = le(bytes, 8, 2);
  } else if (major == 2 || major == 3) {
    if (bytes.size() < 12) return header_error("array header is truncated");
    header_at = 12;
    header_len = le(bytes, 8, 4);
  } else {
    return header_error(".npy version " + std::to_string(major) + " is not supported");
  }
  // Written as a subtraction, which cannot wrap because header_at bytes are known to be present;
  // adding to header_len could overflow where size_t is 32 bits.
  if (header_len > bytes.size() - header_at) return header_error("array header is truncated");
  auto header = parse_header(bytes.substr(header_at, header_len));
  if (!header) return fail(std::move(header).error());

  bool swap = false;
  if (header->descr == "<f4" || (header->descr == "=f4" && std::endian::native == std::endian::little)) {
    swap = std::endian::native != std::endian::little;
  } else if (header->descr == ">f4") {
    swap = std::endian::native != std::endian::big;
  } else {
    return element_error("element type '" + header->descr + "' is not a 32-bit float");
  }

  // Starting from 1 gives an empty shape, a scalar, its one element. A shape of (510, 1, 256)
  // gives 130560 elements, or 522240 bytes.
  std::uint64_t count = 1;
  for (std::uint64_t d : header->shape) {
    // The test for zero also guards the division. Once a zero dimension has made the count 0, it
    // stays 0.
    if (d != 0 && count > std::numeric_limits<std::uint64_t>::max() / d) return element_error("array is too large");
    count *= d;
  }
  const std::string_view body = bytes.substr(header_at + header_len);
  // Dividing the body size avoids overflowing count * 4, and bounds the resize below by the
  // input's own length. Bytes left over after the last element are ignored.
  if (count > body.size() / sizeof(float)) {
    return element_error("array data is truncated: " + std::to_string(body.size()) + " bytes for " +
                         std::to_string(count) + " elements");
  }
  VoiceArray out;
  out.shape = std::move(header->shape);
  out.data.resize(static_cast<std::size_t>(count));
  // An array with a zero in its shape has no elements, and no buffer to copy into.
  if (count > 0) std::memcpy(out.data.data(), body.data(), out.data.size() * sizeof(float));
  if (swap) {
    for (float& f : out.data) f = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<std::uint32_t>(f)));
  }
  return out;
}

}  // namespace tavro::tutor_voice
