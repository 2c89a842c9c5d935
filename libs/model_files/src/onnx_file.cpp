/*
 * Tells a whole ONNX model from a cut or foreign file by walking the protobuf fields at its top
 * level, without decoding what they hold. Each key gives a field number and a wire type, and the
 * wire type decides how many bytes to step over, so a cut inside a field shows as one that runs
 * past the end. The walk runs through remembered_check, which skips it while it holds an answer
 * for the same unchanged file.
 */
#include "tavro/model_files/onnx_file.hpp"

#include "byte_reader.hpp"
#include "remembered_check.hpp"

namespace tavro::model_files {
namespace {

constexpr std::uint64_t kVersionField = 1, kGraphField = 7, kOpsetField = 8;
enum WireType : std::uint64_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

// A base-128 varint of at most ten bytes.
bool read_varint(ByteReader& in, std::uint64_t& out) {
  out = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    unsigned char b = 0;
    if (!in.read(&b, 1)) return false;
    // The tenth byte starts at bit 63, so one bit of it fits; anything above 1 would overflow or
    // ask for an eleventh byte.
    if (shift == 63 && b > 1) return false;
    out |= std::uint64_t(b & 0x7f) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

Status<std::string> read_onnx_file(const std::filesystem::path& path) {
  auto file = RegularFile::open(path);
  if (!file) return fail(std::move(file).error());
  ByteReader in(*file);
  bool first = true, graph = false, opset = false;
  while (!in.at_end()) {
    std::uint64_t key = 0;
    if (!read_varint(in, key)) return fail(std::string(first ? "não começa como o formato esperado" : "arquivo incompleto (campo sem fim)"));
    const std::uint64_t field = key >> 3, wire = key & 7;
    if (first && (field != kVersionField || wire != kVarint)) return fail(std::string("não começa como o formato esperado"));
    first = false;
    if (field == 0) return fail(std::string("campo inválido"));
    bool whole = false;
    std::uint64_t value = 0;
    switch (wire) {
      case kVarint: whole = read_varint(in, value); break;
      case kFixed64: whole = in.skip(8); break;
      case kFixed32: whole = in.skip(4); break;
      case kLengthDelimited: whole = read_varint(in, value) && in.skip(value); break;
      default: return fail(std::string("campo inválido"));
    }
    if (!whole) return fail("arquivo incompleto (o campo " + std::to_string(field) + " passa do fim)");
    graph |= field == kGraphField && wire == kLengthDelimited;
    opset |= field == kOpsetField && wire == kLengthDelimited;
  }
  if (first) return fail(std::string("não começa como o formato esperado"));
  // A cut that falls exactly between two fields leaves each one whole, so the walk alone can't
  // notice it; a missing graph or operator set does.
  if (!graph) return fail(std::string("arquivo incompleto (sem o grafo)"));
  if (!opset) return fail(std::string("arquivo incompleto (sem os conjuntos de operadores)"));
  return {};
}

}  // namespace

Status<std::string> check_onnx_file(const std::filesystem::path& path) {
  return remembered_check(path, ModelFormat::Onnx, read_onnx_file);
}

}  // namespace tavro::model_files
