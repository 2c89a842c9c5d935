/*
 * Checks that a GGUF file is whole without reading its tensor data. It walks the header, metadata
 * and tensor table in file order, notes where the furthest tensor ends and compares that with the
 * file size. Lengths taken from the file are tested before they drive a skip or an allocation.
 * Running out of bytes is reported as incomplete, an impossible value as invalid. The public check
 * hands this walk to remembered_check.
 */
#include "tavro/model_files/gguf_file.hpp"

#include <array>

#include "byte_reader.hpp"
#include "remembered_check.hpp"
#include "tensor_bytes.hpp"

namespace tavro::model_files {
namespace {

constexpr std::uint32_t kDefaultAlignment = 32;
constexpr std::uint64_t kMaxKeyBytes = 1 << 16;
constexpr std::uint64_t kMaxNameBytes = 256;
constexpr std::uint32_t kMaxDims = 4;

// The positions are the type numbers stored in the file, from kUint8 at 0 to kFloat64 at 12, so
// the order must not change.
enum ValueType : std::uint32_t {
  kUint8, kInt8, kUint16, kInt16, kUint32, kInt32, kFloat32, kBool, kString, kArray, kUint64, kInt64, kFloat64,
};

// The bytes of one value of a fixed-size type; 0 for strings, arrays and unknown types.
std::uint64_t fixed_size(std::uint32_t type) {
  switch (type) {
    case kUint8: case kInt8: case kBool: return 1;
    case kUint16: case kInt16: return 2;
    case kUint32: case kInt32: case kFloat32: return 4;
    case kUint64: case kInt64: case kFloat64: return 8;
    default: return 0;
  }
}

Status<std::string> incomplete(const std::string& what) { return fail("arquivo incompleto (" + what + ")"); }
Status<std::string> invalid(const std::string& what) { return fail(what + " inválido"); }

bool skip_string(ByteReader& in) {
  std::uint64_t len = 0;
  // The length is 64 bits wide; skip refuses one that runs past the end.
  return in.read_le(len) && in.skip(len);
}

// One value of the metadata, read past. Arrays hold plain values or strings, never arrays.
Status<std::string> skip_value(ByteReader& in, std::uint32_t type) {
  if (const auto size = fixed_size(type)) return in.skip(size) ? Status<std::string>{} : incomplete("metadados");
  if (type == kString) return skip_string(in) ? Status<std::string>{} : incomplete("metadados");
  if (type != kArray) return invalid("tipo de metadado");
  std::uint32_t element = 0;
  std::uint64_t count = 0;
  if (!in.read_le(element) || !in.read_le(count)) return incomplete("metadados");
  if (const auto size = fixed_size(element)) {
    // Divides instead of multiplying: 2^61 elements of 8 bytes would wrap to 0 and seem to fit.
    // Once this passes, the skip below stays within the file.
    if (count > in.left() / size) return incomplete("metadados");
    in.skip(count * size);
    return {};
  }
  if (element != kString) return invalid("tipo de metadado");
  if (count > in.left() / 8) return incomplete("metadados");  // each string takes at least its length
  for (std::uint64_t i = 0; i < count; ++i)
    if (!skip_string(in)) return incomplete("metadados");
  return {};
}

Status<std::string> read_gguf_file(const std::filesystem::path& path) {
  auto file = RegularFile::open(path);
  if (!file) return fail(std::move(file).error());
  ByteReader in(*file);
  std::array<char, 4> magic{};
  // A file too short for the magic counts as another format, not as an incomplete model.
  if (!in.read(magic.data(), magic.size()) || std::string_view(magic.data(), 4) != "GGUF")
    return fail(std::string("não começa como o formato esperado"));
  std::uint32_t version = 0;
  std::uint64_t tensors = 0, keys = 0;
  if (!in.read_le(version) || !in.read_le(tensors) || !in.read_le(keys)) return incomplete("cabeçalho");
  if (version != 2 && version != 3) return fail("versão GGUF " + std::to_string(version) + " não suportada");
  if (tensors == 0) return fail(std::string("modelo sem tensores"));

  std::uint64_t alignment = kDefaultAlignment;
  // A false key count cannot keep this running: each turn takes at least 12 bytes, the key length
  // and the type, and stops when they are missing.
  for (std::uint64_t k = 0; k < keys; ++k) {
    std::uint64_t key_len = 0;
    if (!in.read_le(key_len)) return incomplete("metadados");
    // Bounds the string that read_string is about to allocate.
    if (key_len > kMaxKeyBytes) return invalid("nome de metadado");
    std::string key;
    std::uint32_t type = 0;
    if (!in.read_string(key, static_cast<std::size_t>(key_len)) || !in.read_le(type)) return incomplete("metadados");
    // Under any other type the key is skipped like the rest, and the default alignment stays.
    if (key == "general.alignment" && type == kUint32) {
      std::uint32_t a = 0;
      if (!in.read_le(a)) return incomplete("metadados");
      // Only powers of two pass: 32 & 31 is 0, while 48 & 47 is 32. Zero needs its own test, as it
      // would pass the bit test and later be a divisor.
      if (a == 0 || (a & (a - 1)) != 0) return invalid("alinhamento");
      alignment = a;
      // The value has been read already; skip_value would eat into the next key.
      continue;
    }
    if (auto s = skip_value(in, type); !s) return s;
  }

  std::uint64_t data_end = 0;  // the furthest byte of the data section any tensor reaches
  for (std::uint64_t t = 0; t < tensors; ++t) {
    std::uint64_t name_len = 0;
    if (!in.read_le(name_len)) return incomplete("tabela de tensores");
    if (name_len > kMaxNameBytes) return invalid("nome de tensor");
    std::uint32_t dims = 0;
    if (!in.skip(name_len) || !in.read_le(dims)) return incomplete("tabela de tensores");
    // Checked before the loop below, which writes dims entries into an array of kMaxDims.
    if (dims < 1 || dims > kMaxDims) return invalid("tensor");
    std::array<std::uint64_t, kMaxDims> ne{};
    for (std::uint32_t d = 0; d < dims; ++d)
      if (!in.read_le(ne[d])) return incomplete("tabela de tensores");
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    if (!in.read_le(type) || !in.read_le(offset)) return incomplete("tabela de tensores");
    const auto bytes = tensor_bytes(type, std::span(ne.data(), dims));
    // Offsets count from the start of the data section. With alignment 32, 64 passes and 70 does
    // not. The last test keeps offset + *bytes from wrapping to a small number that would seem to
    // fit.
    if (!bytes || offset % alignment != 0 || *bytes > UINT64_MAX - offset) return invalid("tensor");
    // Takes the maximum because the table need not list tensors in the order of their data.
    data_end = std::max(data_end, offset + *bytes);
  }
  // Rounds the end of the table up to the alignment: position 1000 with 32 gives 1024, and 1024
  // stays as it is.
  const std::uint64_t data_start = (in.pos() + alignment - 1) / alignment * alignment;
  // The first test must come first, or the subtraction could wrap. With data_start 1024 and
  // data_end 4096 the file needs 5120 bytes; extra bytes after that are accepted.
  if (data_start > in.size() || data_end > in.size() - data_start)
    return incomplete(std::to_string(in.size()) + " de " + std::to_string(data_start + data_end) + " bytes");
  return {};
}

}  // namespace

Status<std::string> check_gguf_file(const std::filesystem::path& path) {
  return remembered_check(path, ModelFormat::Gguf, read_gguf_file);
}

}  // namespace tavro::model_files
