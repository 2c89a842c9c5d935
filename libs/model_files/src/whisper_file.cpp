/*
 * Checks that a ggml Whisper model is whole by reading its structure in file order: magic, header,
 * mel filters, vocabulary, then tensors up to the end. Large data is stepped over, not loaded. The
 * layer counts in the header decide which tensor names must appear, and each tensor met is struck
 * off that set, so a file passes when the set is empty exactly at its end. Every section starts
 * where the previous one stopped, so no read can be reordered or left out.
 */
#include "tavro/model_files/whisper_file.hpp"

#include <array>
#include <set>

#include "byte_reader.hpp"
#include "remembered_check.hpp"
#include "tensor_bytes.hpp"

namespace tavro::model_files {
namespace {

constexpr std::uint32_t kMagic = 0x67676d6c;  // "lmgg" on the disk
// Far above any Whisper model (large has 32 layers, 128 mel bands, 51,866 tokens).
constexpr std::int32_t kMaxLayers = 256;
constexpr std::int32_t kMaxFilterSide = 4096;
constexpr std::int32_t kMaxTokens = 1 << 20;
// Caps the string read for a tensor's name, whose length comes from the file itself.
constexpr std::int32_t kMaxNameBytes = 256;
constexpr std::int32_t kMaxDims = 4;

// The tensors whisper.cpp loads for these layer counts, by name.
std::set<std::string> expected_tensors(std::int32_t audio_layers, std::int32_t text_layers) {
  std::set<std::string> names = {
      "encoder.positional_embedding", "encoder.conv1.weight", "encoder.conv1.bias", "encoder.conv2.weight",
      "encoder.conv2.bias",           "encoder.ln_post.weight", "encoder.ln_post.bias",
      "decoder.positional_embedding", "decoder.token_embedding.weight", "decoder.ln.weight", "decoder.ln.bias",
  };
  // Adds the names of one layer: 6 for the mlp and 9 for each attention, so 15 in an encoder layer
  // and 24 in a decoder layer, which also has cross attention. The key has a weight but no bias.
  // With 4 layers on each side the whole set is 11 + 4 * 15 + 4 * 24 = 167 names.
  auto block = [&](const std::string& prefix, bool cross) {
    for (const char* n : {"mlp_ln.weight", "mlp_ln.bias", "mlp.0.weight", "mlp.0.bias", "mlp.2.weight", "mlp.2.bias"})
      names.insert(prefix + n);
    for (const std::string att : {"attn", "cross_attn"}) {
      if (att == "cross_attn" && !cross) continue;
      for (const char* n : {"_ln.weight", "_ln.bias", ".query.weight", ".query.bias", ".key.weight", ".value.weight",
                            ".value.bias", ".out.weight", ".out.bias"})
        names.insert(prefix + att + n);
    }
  };
  for (std::int32_t i = 0; i < audio_layers; ++i) block("encoder.blocks." + std::to_string(i) + ".", false);
  for (std::int32_t i = 0; i < text_layers; ++i) block("decoder.blocks." + std::to_string(i) + ".", true);
  return names;
}

Status<std::string> incomplete(const std::string& what) { return fail("arquivo incompleto (" + what + ")"); }

Status<std::string> read_whisper_file(const std::filesystem::path& path) {
  auto file = RegularFile::open(path);
  if (!file) return fail(std::move(file).error());
  ByteReader in(*file);
  std::uint32_t magic = 0;
  if (!in.read_le(magic) || magic != kMagic) return fail(std::string("não começa como o formato esperado"));

  // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx,
  // n_text_state, n_text_head, n_text_layer, n_mels, ftype.
  std::array<std::int32_t, 11> hp{};
  for (auto& v : hp)
    if (!in.read_le(v)) return incomplete("cabeçalho");
  const std::int32_t audio_layers = hp[4], text_layers = hp[8];
  // These counts size the set of names built further down, so they are bounded before any use.
  if (audio_layers < 1 || audio_layers > kMaxLayers || text_layers < 1 || text_layers > kMaxLayers)
    return fail(std::string("cabeçalho inválido"));

  std::int32_t n_mel = 0, n_fft = 0;
  if (!in.read_le(n_mel) || !in.read_le(n_fft)) return incomplete("filtros mel");
  if (n_mel < 0 || n_mel > kMaxFilterSide || n_fft < 0 || n_fft > kMaxFilterSide)
    return fail(std::string("filtros mel inválidos"));
  // Four bytes per filter value: 80 by 201 steps over 64,320 bytes. Negative sides must be refused
  // first, since the cast would turn them into huge unsigned numbers.
  if (!in.skip(std::uint64_t(n_mel) * std::uint64_t(n_fft) * 4)) return incomplete("filtros mel");

  std::int32_t tokens = 0;
  if (!in.read_le(tokens)) return incomplete("vocabulário");
  if (tokens < 0 || tokens > kMaxTokens) return fail(std::string("vocabulário inválido"));
  for (std::int32_t i = 0; i < tokens; ++i) {
    std::uint32_t len = 0;
    if (!in.read_le(len) || !in.skip(len)) return incomplete("vocabulário");
  }

  std::set<std::string> missing = expected_tensors(audio_layers, text_layers);
  while (!in.at_end()) {
    std::int32_t dims = 0, name_len = 0, type = 0;
    if (!in.read_le(dims) || !in.read_le(name_len) || !in.read_le(type)) return incomplete("tabela de tensores");
    // The limit on dims keeps the loop below inside ne, and a negative type is refused before its
    // cast to unsigned.
    if (dims < 1 || dims > kMaxDims || name_len < 1 || name_len > kMaxNameBytes || type < 0)
      return fail(std::string("tabela de tensores inválida"));
    std::array<std::uint64_t, kMaxDims> ne{};
    for (std::int32_t d = 0; d < dims; ++d) {
      std::int32_t v = 0;
      if (!in.read_le(v)) return incomplete("tabela de tensores");
      if (v < 1) return fail(std::string("tabela de tensores inválida"));
      ne[static_cast<std::size_t>(d)] = static_cast<std::uint64_t>(v);
    }
    std::string name;
    if (!in.read_string(name, static_cast<std::size_t>(name_len))) return incomplete("tabela de tensores");
    const auto bytes = tensor_bytes(static_cast<std::uint32_t>(type), std::span(ne.data(), static_cast<std::size_t>(dims)));
    // Without a size there is no way to find where the next tensor starts, so the walk can't go
    // on.
    if (!bytes) return fail(std::string("tabela de tensores inválida"));
    // An unknown name or one met twice is no file whisper.cpp loads.
    if (missing.erase(name) == 0) return fail(std::string("tabela de tensores inválida"));
    // The next tensor's entry follows this data directly, with no padding stepped over.
    if (!in.skip(*bytes)) return incomplete("o tensor " + name + " passa do fim");
  }
  // A file cut exactly between two tensors reads without an error up to here; the names left in
  // the set give it away.
  if (!missing.empty()) return incomplete("faltam " + std::to_string(missing.size()) + " tensores");
  return {};
}

}  // namespace

// Failures are remembered like successes, so a broken file isn't read again until its identity
// changes.
Status<std::string> check_whisper_file(const std::filesystem::path& path) {
  return remembered_check(path, ModelFormat::Whisper, read_whisper_file);
}

}  // namespace tavro::model_files
