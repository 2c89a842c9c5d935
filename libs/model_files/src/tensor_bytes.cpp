/*
 * Computes a tensor's size in the file by counting the blocks in its first dimension and
 * multiplying by the block's bytes and the other dimensions.
 */
#include "tensor_bytes.hpp"

#include <ggml.h>

namespace tavro::model_files {

std::optional<std::uint64_t> tensor_bytes(std::uint32_t type, std::span<const std::uint64_t> dims) {
  if (type >= GGML_TYPE_COUNT || dims.empty()) return std::nullopt;
  const auto t = static_cast<ggml_type>(type);
  const std::int64_t block = ggml_blck_size(t);
  const std::uint64_t block_bytes = ggml_type_size(t);
  // Types ggml retired keep their number with an empty entry.
  if (block <= 0 || block_bytes == 0) return std::nullopt;
  if (dims[0] % static_cast<std::uint64_t>(block) != 0) return std::nullopt;
  // With 32 elements to a block, a first dimension of 64 gives 2 blocks.
  std::uint64_t bytes = dims[0] / static_cast<std::uint64_t>(block);
  if (bytes != 0 && block_bytes > UINT64_MAX / bytes) return std::nullopt;
  bytes *= block_bytes;
  for (std::size_t i = 1; i < dims.size(); ++i) {
    // The zero test keeps the division from dividing by zero.
    if (dims[i] != 0 && bytes > UINT64_MAX / dims[i]) return std::nullopt;
    bytes *= dims[i];
  }
  return bytes;
}

}  // namespace tavro::model_files
