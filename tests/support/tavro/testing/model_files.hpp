#pragma once
// Small model files that are whole in their formats, for tests that need a model to count as
// there without loading it: a ggml Whisper file with one layer each side and every tensor one
// float, a GGUF file with one tensor, and an ONNX message with a version, a graph and an
// operator set. Cut any of them short and it no longer counts.
#include <cstdint>
#include <cstring>
#include <string>

namespace tavro::testing {

namespace model_bytes_detail {
template <class T>
void put(std::string& out, T v) {
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  out.append(b, sizeof v);
}
inline void varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}
}  // namespace model_bytes_detail

// fill_floats more floats go into the token embedding, so a test can choose the file's size.
inline std::string whisper_model_bytes(std::uint32_t fill_floats = 0) {
  using model_bytes_detail::put;
  std::string out = "lmgg";
  // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx,
  // n_text_state, n_text_head, n_text_layer, n_mels, ftype
  for (std::int32_t v : {4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}) put(out, v);
  put(out, std::int32_t{1});  // mel filters: 1 x 1
  put(out, std::int32_t{1});
  put(out, 0.5f);
  put(out, std::int32_t{4});  // the vocabulary
  for (const char* word : {"a", "b", " ", "c"}) {
    put(out, static_cast<std::uint32_t>(std::strlen(word)));
    out += word;
  }
  std::string names[] = {"encoder.positional_embedding", "encoder.conv1.weight", "encoder.conv1.bias",
                         "encoder.conv2.weight", "encoder.conv2.bias", "encoder.ln_post.weight", "encoder.ln_post.bias",
                         "decoder.positional_embedding", "decoder.token_embedding.weight", "decoder.ln.weight",
                         "decoder.ln.bias"};
  std::string all;
  auto tensor = [&](const std::string& name, std::uint32_t floats) {
    put(out, std::int32_t{1});
    put(out, static_cast<std::int32_t>(name.size()));
    put(out, std::int32_t{0});  // 32-bit floats
    put(out, static_cast<std::int32_t>(floats));
    out += name;
    out.append(std::size_t{floats} * 4, '\0');
  };
  for (const auto& n : names) tensor(n, n == "decoder.token_embedding.weight" ? 1 + fill_floats : 1);
  auto block = [&](const std::string& prefix, bool cross) {
    for (const char* n : {"mlp_ln.weight", "mlp_ln.bias", "mlp.0.weight", "mlp.0.bias", "mlp.2.weight", "mlp.2.bias"})
      tensor(prefix + n, 1);
    for (const std::string att : {"attn", "cross_attn"}) {
      if (att == "cross_attn" && !cross) continue;
      for (const char* n : {"_ln.weight", "_ln.bias", ".query.weight", ".query.bias", ".key.weight", ".value.weight",
                            ".value.bias", ".out.weight", ".out.bias"})
        tensor(prefix + att + n, 1);
    }
  };
  block("encoder.blocks.0.", false);
  block("decoder.blocks.0.", true);
  return out;
}

// Exactly `size` bytes (at least 128): one tensor of 32-bit floats taking what the header leaves.
inline std::string gguf_model_bytes(std::size_t size = 160) {
  using model_bytes_detail::put;
  std::string out = "GGUF";
  put(out, std::uint32_t{3});
  put(out, std::uint64_t{1});  // tensors
  put(out, std::uint64_t{1});  // metadata
  const std::string key = "general.architecture", arch = "stand-in";
  put(out, std::uint64_t{key.size()});
  out += key;
  put(out, std::uint32_t{8});  // a string
  put(out, std::uint64_t{arch.size()});
  out += arch;
  const std::string name = "weights";
  put(out, std::uint64_t{name.size()});
  out += name;
  put(out, std::uint32_t{1});
  const std::size_t header = 128;  // the 111 bytes above and below, aligned to 32
  put(out, std::uint64_t{size > header ? (size - header) / 4 : 0});
  put(out, std::uint32_t{0});  // 32-bit floats
  put(out, std::uint64_t{0});  // offset
  out.resize(size > header ? size : header, '\0');
  return out;
}

// Exactly `size` bytes (at least 9): the graph field carries the rest as its contents.
inline std::string onnx_model_bytes(std::size_t size = 64, char fill = 'g') {
  using model_bytes_detail::varint;
  auto varint_len = [](std::size_t v) {
    std::size_t n = 1;
    while (v >= 0x80) v >>= 7, ++n;
    return n;
  };
  std::size_t graph = size > 9 ? size - 8 : 1;
  while (graph > 1 && 7 + varint_len(graph) + graph > size) --graph;
  std::string out = "\x08\x07";  // ir_version 7
  out += '\x3a';                 // field 7 (the graph), length-delimited
  varint(out, graph);
  out.append(graph, fill);
  out += "\x42\x02\x10\x11";  // field 8: an operator set { version: 17 }
  return out;
}

}  // namespace tavro::testing
