// Voice style arrays arrive in downloaded archives: any bytes must read as an array whose
// element count is its shape's product, or be refused.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavro/tutor_voice/npy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto array = tavro::tutor_voice::read_npy_f32(bytes);
  if (!array) {
    if (array.error().message.empty()) std::abort();
    return 0;
  }
  std::uint64_t count = 1;
  for (auto d : array->shape) count *= d;
  if (count != array->data.size()) std::abort();
  return 0;
}
