#pragma once
// Checking a file against a minisign signature with libsodium: the key id must match, the
// Ed25519 signature must cover the file (whole, or its BLAKE2b-512 digest for the prehashed
// "ED" form), and the global signature must cover the signature and the trusted comment.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"

namespace tavro::cloud {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// The key as the base64 line minisign prints, or a whole public-key file.
Result<MinisignKey> parse_minisign_key(std::string_view text);
// A whole signature file (four lines; the untrusted comment is not read).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The key id as minisign shows it ("007B38A6AECE7642").
std::string key_id_text(const std::array<unsigned char, 8>& id);

// The largest file the legacy (not prehashed, "Ed") form is checked for: Ed25519 over the
// whole message needs all of it in memory at once, so a larger file is refused unread.
inline constexpr std::uint64_t kMaxLegacySignedBytes = std::uint64_t{32} << 20;

// Reads the file once and checks it; each failure says which check failed.
Status<> verify_minisign(const std::filesystem::path& file, const MinisignSignature& sig, const MinisignKey& key);

}  // namespace tavro::cloud
