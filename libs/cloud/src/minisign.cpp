/*
 * Checks a file against a minisign signature and public key. The two parsers turn the text forms
 * into raw bytes; verify_minisign then compares key ids, checks the signature over the file and
 * last the one over the trusted comment. A prehashed signature covers a digest built while the
 * file is read in pieces; the older form covers the file itself, which must be held in memory and
 * so has a size limit.
 */
#include "tavro/cloud/minisign.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "tavro/core/unicode.hpp"

namespace tavro::cloud {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // sodium_init gives 1 when the library was already set up, so only a negative value is a
  // failure.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Decodes standard base64 into exactly n bytes.
bool base64_exact(std::string_view b64, unsigned char* out, std::size_t n) {
  // An empty line decodes to nothing, and would hand the decoder no buffer at all.
  if (b64.empty()) return false;
  std::vector<unsigned char> buf(b64.size());
  std::size_t len = 0;
  // With no end pointer given, the decoder refuses text it cannot read to the end; the length test
  // then keeps the copy within out.
  if (sodium_base642bin(buf.data(), buf.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len != n)
    return false;
  std::copy(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n), out);
  return true;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return out;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  std::string_view line;
  for (auto l : lines_of(text)) {
    l = trim(l);
    // The last line that is neither blank nor a comment wins, so a bare key without its comment
    // line is read too.
    if (!l.empty() && !l.starts_with(kUntrusted)) line = l;
  }
  // Two algorithm bytes, eight of key id and 32 of key: 42 bytes, or 56 base64 characters.
  unsigned char raw[42];
  if (line.empty() || !base64_exact(line, raw, sizeof raw)) return fail("chave pública ilegível");
  if (raw[0] != 'E' || raw[1] != 'd') return fail("chave pública de outro algoritmo");
  MinisignKey key;
  std::copy(raw + 2, raw + 10, key.key_id.begin());
  std::copy(raw + 10, raw + 42, key.public_key.begin());
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("assinatura ilegível");
  unsigned char raw[74];
  if (!base64_exact(trim(lines[1]), raw, sizeof raw)) return fail("assinatura ilegível");
  MinisignSignature sig;
  if (raw[0] == 'E' && raw[1] == 'D') {
    sig.prehashed = true;
  } else if (!(raw[0] == 'E' && raw[1] == 'd')) {
    return fail("assinatura de algoritmo desconhecido");
  }
  std::copy(raw + 2, raw + 10, sig.key_id.begin());
  std::copy(raw + 10, raw + 74, sig.signature.begin());
  // Kept untrimmed, since the global signature covers these exact bytes.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  if (!base64_exact(trim(lines[3]), sig.global_signature.data(), sig.global_signature.size()))
    return fail("assinatura ilegível");
  return sig;
}

std::string key_id_text(const std::array<unsigned char, 8>& id) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The id is written last byte first: 01 02 03 04 05 06 07 08 reads 0807060504030201.
  for (int i = 7; i >= 0; --i) {
    out += hex[id[static_cast<std::size_t>(i)] >> 4];
    out += hex[id[static_cast<std::size_t>(i)] & 15];
  }
  return out;
}

Status<> verify_minisign(const std::filesystem::path& file, const MinisignSignature& sig, const MinisignKey& key) {
  if (!sodium_ready()) return fail("libsodium não iniciou");
  // The id only allows a clearer message; a matching one proves nothing, and the signature checks
  // below still decide.
  if (sig.key_id != key.key_id)
    return fail("assinatura feita com outra chave (" + key_id_text(sig.key_id) + ")");

  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file.c_str(), "rb"));
  if (!f) return fail("pacote ilegível");
  const std::string too_large_for_legacy =
      "assinatura no formato antigo (sem pré-hash) só vale para pacotes de até " +
      std::to_string(kMaxLegacySignedBytes >> 20) + " MiB";
  struct stat st {};
  if (::fstat(::fileno(f.get()), &st) != 0) return fail("pacote ilegível");
  // Measured before reading, so an oversized file of the older form is refused without loading it.
  if (!sig.prehashed && static_cast<std::uint64_t>(st.st_size) > kMaxLegacySignedBytes) return fail(too_large_for_legacy);
  std::vector<unsigned char> message;  // the whole file, for the older unhashed form only
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> buf(1 << 16);
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0) {
    if (sig.prehashed) {
      crypto_generichash_update(&state, buf.data(), n);
    } else {
      // The file may have grown since it was measured.
      if (message.size() + n > kMaxLegacySignedBytes) return fail(too_large_for_legacy);
      message.insert(message.end(), buf.data(), buf.data() + n);
    }
  }
  // fread gives 0 at the end and on an error alike; without this a partly read file would go on to
  // be verified.
  if (std::ferror(f.get())) return fail("pacote ilegível");

  int bad;
  if (sig.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    bad = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.public_key.data());
  } else {
    bad = crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(), key.public_key.data());
  }
  if (bad) return fail("assinatura não confere com o pacote");

  // The second signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this file's signature.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.public_key.data()))
    return fail("comentário confiável não confere com a assinatura");
  return {};
}

}  // namespace tavro::cloud
