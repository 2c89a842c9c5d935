#pragma once
// The bytes a tensor's data takes in a ggml or GGUF file, from ggml's own table of types.
#include <cstdint>
#include <optional>
#include <span>

namespace tavro::model_files {

// None when the type is not one ggml knows, the first dimension is not a whole number of the
// type's blocks, or the size would not fit in 64 bits.
std::optional<std::uint64_t> tensor_bytes(std::uint32_t type, std::span<const std::uint64_t> dims);

}  // namespace tavro::model_files
