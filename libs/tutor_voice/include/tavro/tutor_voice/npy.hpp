#pragma once
// NumPy's .npy array format, as the voice archive stores its style arrays. Only 32-bit float
// elements are accepted; the header's shape is kept whatever its rank.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/result.hpp"

namespace tavro::tutor_voice {

struct VoiceArray {
  std::vector<std::uint64_t> shape;  // empty for a scalar
  std::vector<float> data;           // every element in stored order
};

struct NpyError {
  // Header: the bytes are not a readable .npy header. Elements: the header is fine but its
  // elements cannot be taken as 32-bit floats (another type, or fewer bytes than it claims).
  enum class Kind { Header, Elements };
  Kind kind;
  std::string message;
};

Result<VoiceArray, NpyError> read_npy_f32(std::string_view bytes);

}  // namespace tavro::tutor_voice
