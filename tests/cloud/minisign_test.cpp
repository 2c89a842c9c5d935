/*
 * Checks the signature verifier against keys and signatures made by the real minisign command,
 * which must be installed for these tests to run. Each test starts with a file on disk, has
 * MinisignKeys sign it, then alters the file, the signature text or the key. The fixture's check()
 * parses the signature, parses the key and verifies the file, in that order, and the first step to
 * fail gives the error text.
 */
#include "tavro/cloud/minisign.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minisign_keys.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::cloud {
namespace {

namespace fs = std::filesystem;

// Mode "wb" empties the file first, so a short or empty case leaves no tail of the longer content
// before it.
void write(const fs::path& p, const std::string& bytes) {
  FILE* f = fopen(p.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing tool is reported
    // once and not as a row of odd signature errors.
    ASSERT_TRUE(keys_.ok()) << "minisign could not make a key";
    file_ = tmp_.path() / "tavro";
    content_ = "#!/bin/sh\necho new\n" + std::string(200000, '#');
    write(file_, content_);
  }
  // The signature is read before the key, so if both were unreadable the error would be the
  // signature's. The file is read from disk at each call, which lets a test change it between
  // signing and checking.
  Status<> check(const std::string& sig_text, const std::string& key_text) {
    auto sig = parse_minisign_signature(sig_text);
    if (!sig) return fail(sig.error());
    auto key = parse_minisign_key(key_text);
    if (!key) return fail(key.error());
    return verify_minisign(file_, *sig, *key);
  }

  // Two separate pairs, each in its own temporary directory; the second supplies a well-formed key
  // that did not make the signature.
  testing::MinisignKeys keys_, other_keys_;
  testing::TempDir tmp_;
  fs::path file_;
  std::string content_;
};

TEST_F(MinisignTest, AcceptsWhatTheToolSignsInBothForms) {
  for (bool legacy : {false, true}) {
    const auto sig_text = keys_.sign(file_, legacy);
    auto sig = parse_minisign_signature(sig_text);
    ASSERT_TRUE(sig) << sig.error();
    // The parser must tell the two forms apart from the signature text alone, since nothing else
    // says which was used.
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1 file:tavro");
    EXPECT_TRUE(check(sig_text, keys_.public_key())) << (legacy ? "legacy" : "prehashed");
  }
  // A whole public-key file reads too, and the key id reads as the tool prints it.
  auto key = parse_minisign_key("untrusted comment: minisign public key\n" + keys_.public_key() + "\n");
  ASSERT_TRUE(key);
  EXPECT_EQ(key_id_text(key->key_id).size(), 16u);
}

TEST_F(MinisignTest, RefusesEveryAlteration) {
  const std::string good = keys_.sign(file_);
  auto with_line = [&](int n, const std::string& text) {
    std::vector<std::string> lines;
    std::string s = good, cur;
    for (char c : s) {
      if (c == '\n') {
        lines.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    lines[static_cast<std::size_t>(n)] = text;
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
  };
  struct Case {
    std::string name;
    std::string sig;
    std::string key;
    std::string file;  // empty: the signed content
    std::string expect;  // prefix of the error
  };
  std::string flipped = content_;
  // Offset 100 lies in the run of '#' after the 19-byte script head, so a single bit turns one '#'
  // into '"' and the length stays the same.
  flipped[100] ^= 1;
  // The replaced global signature is 86 'A's and "==", 88 characters that decode to 64 bytes. That
  // is the right length for a signature, so the case gets past decoding and fails in verification,
  // unlike the garbled and empty lines, which are unreadable.
  const std::vector<Case> cases = {
      {"tampered file", good, keys_.public_key(), flipped, "assinatura não confere com o pacote"},
      {"truncated file", good, keys_.public_key(), content_.substr(0, content_.size() / 2),
       "assinatura não confere com o pacote"},
      {"empty file", good, keys_.public_key(), "-", "assinatura não confere com o pacote"},
      {"wrong key", good, other_keys_.public_key(), "", "assinatura feita com outra chave ("},
      {"trusted comment changed", with_line(2, "trusted comment: timestamp:2 file:tavro"), keys_.public_key(), "",
       "comentário confiável não confere com a assinatura"},
      {"global signature changed", with_line(3, std::string(86, 'A') + "=="), keys_.public_key(), "",
       "comentário confiável não confere com a assinatura"},
      {"signature line garbled", with_line(1, "not base64!"), keys_.public_key(), "", "assinatura ilegível"},
      {"signature line empty", with_line(1, ""), keys_.public_key(), "", "assinatura ilegível"},
      {"global signature empty", with_line(3, ""), keys_.public_key(), "", "assinatura ilegível"},
      {"empty key", good, "", "", "chave pública ilegível"},
      {"no trusted comment", with_line(2, "comment: x"), keys_.public_key(), "", "assinatura ilegível"},
      {"cut signature file", good.substr(0, good.find("trusted")), keys_.public_key(), "", "assinatura ilegível"},
      {"empty signature", "", keys_.public_key(), "", "assinatura ilegível"},
      {"garbled key", good, "RWQ", "", "chave pública ilegível"},
  };
  for (const auto& c : cases) {
    // The file is written again for each case because the one before may have changed it. "-"
    // stands for zero bytes, as an empty string already means the signed content.
    write(file_, c.file.empty() ? content_ : (c.file == "-" ? std::string() : c.file));
    auto r = check(c.sig, c.key);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().rfind(c.expect, 0), 0u) << c.name << ": " << r.error();
  }
}

// The legacy form needs the whole file in memory: past the stated size it is refused unread,
// while a prehashed signature over the same file holds.
TEST_F(MinisignTest, LegacySignaturesAreRefusedPastTheirSize) {
  // The limit itself is still accepted and one byte more is refused.
  for (std::uint64_t size : {kMaxLegacySignedBytes, kMaxLegacySignedBytes + 1}) {
    // Growing the file this way fills it with zero bytes. It is signed after the resize, so the
    // signature matches and a refusal can only come from the size rule.
    fs::resize_file(file_, size);
    const bool fits = size <= kMaxLegacySignedBytes;
    auto legacy = check(keys_.sign(file_, true), keys_.public_key());
    EXPECT_EQ(legacy.ok(), fits) << size;
    if (!fits) {
      EXPECT_EQ(legacy.error(), "assinatura no formato antigo (sem pré-hash) só vale para pacotes de até 32 MiB");
    }
    EXPECT_TRUE(check(keys_.sign(file_), keys_.public_key())) << size;
  }
}

TEST_F(MinisignTest, UnknownAlgorithmIsRefused) {
  // Same bytes as a real signature with the algorithm tag changed to "Ex".
  std::string sig = keys_.sign(file_);
  // The first newline ends the untrusted comment, so the text up to the next one is the base64
  // signature line.
  auto nl = sig.find('\n');
  std::string line = sig.substr(nl + 1, sig.find('\n', nl + 1) - nl - 1);
  // "RUR" is base64 for "ED" followed by the key id's first bits; "RXh" starts "Ex".
  ASSERT_EQ(line.substr(0, 2), "RU");
  std::string bad = sig;
  // Three characters replace three, so the line still decodes to the same number of bytes and the
  // refusal is due to the tag and not to a wrong length.
  bad.replace(nl + 1, 3, "RXh");
  auto r = parse_minisign_signature(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "assinatura de algoritmo desconhecido");
}

}  // namespace
}  // namespace tavro::cloud
