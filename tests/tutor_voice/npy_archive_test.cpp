// The .npy reader and the voice archive reader on good and hostile input.
#include <gtest/gtest.h>

#include <cstring>

#include "tavro/testing/temp_dir.hpp"
#include "tavro/tutor_voice/npy.hpp"
#include "tavro/tutor_voice/voice_archive.hpp"
#include "tavro/tutor_voice/voice_cache.hpp"

namespace tavro::tutor_voice {
namespace {

// Built from a compile-time directory, so the tests find the fixtures whatever directory they are
// started from.
const std::filesystem::path kFixtures = std::filesystem::path(TAVRO_BINARY_DIR) / "fixtures" / "kokoro";

// A version 1 .npy file with the given header dictionary and data bytes.
std::string npy_bytes(const std::string& dict, const std::string& data, char version = 1) {
  // Spaces are added until the prefix, the header and its closing newline fill a multiple of 64
  // bytes. A 57-character dictionary in version 1 makes 10 + 57 + 1 = 68, so 60 spaces follow and
  // the data starts at byte 128.
  std::string header = dict;
  // Six magic bytes, two version bytes and the header length, which takes two bytes in version 1
  // and four in the later one.
  const std::size_t fixed = version == 1 ? 10 : 12;
  while ((fixed + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::string out("\x93NUMPY", 6);
  out += static_cast<char>(version);
  out += '\0';
  // Taken after padding, since the stored length counts the spaces and the newline: 118 in the
  // example above. It is written low byte first.
  const std::size_t len = header.size();
  out += static_cast<char>(len & 0xFF);
  out += static_cast<char>(len >> 8 & 0xFF);
  // The upper half of the four-byte length is always zero here, so a header must stay below 65536
  // bytes.
  if (version != 1) out += std::string(2, '\0');
  return out + header + data;
}

// Copies the floats in the host's own byte order, so the '<f4' cases rely on a little-endian
// machine.
std::string floats(std::initializer_list<float> v) {
  std::string out(v.size() * 4, '\0');
  std::memcpy(out.data(), std::data(v), out.size());
  return out;
}

TEST(Npy, ReadsFloat32ArraysOfAnyRank) {
  auto a = read_npy_f32(npy_bytes("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 1, 2), }", floats({1, 2, 3, 4})));
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(a->shape, (std::vector<std::uint64_t>{2, 1, 2}));
  EXPECT_EQ(a->data, (std::vector<float>{1, 2, 3, 4}));

  // An empty shape is a product over no dimensions, which is one element, not none.
  auto scalar = read_npy_f32(npy_bytes("{'descr': '<f4', 'fortran_order': False, 'shape': (), }", floats({0.5f})));
  ASSERT_TRUE(scalar.ok());
  EXPECT_TRUE(scalar->shape.empty());
  EXPECT_EQ(scalar->data, std::vector<float>{0.5f});

  // Version 2 headers, one-element tuples, big-endian floats and Fortran order are all fine.
  std::string be = floats({1.5f});
  // Swapping the outer and the inner pair reverses the four bytes, which turns the little-endian
  // 1.5 into the '>f4' form. With a single element, Fortran and C order give the same data.
  std::swap(be[0], be[3]);
  std::swap(be[1], be[2]);
  auto big = read_npy_f32(npy_bytes("{'fortran_order': True, 'shape': (1,), 'descr': '>f4'}", be, 2));
  ASSERT_TRUE(big.ok()) << big.error().message;
  EXPECT_EQ(big->data, std::vector<float>{1.5f});

  // A zero in the shape is an empty array, whatever bytes follow the header.
  auto empty = read_npy_f32(npy_bytes("{'descr': '<f4', 'fortran_order': False, 'shape': (0, 1, 4), }", floats({1, 2})));
  ASSERT_TRUE(empty.ok()) << empty.error().message;
  EXPECT_EQ(empty->shape, (std::vector<std::uint64_t>{0, 1, 4}));
  EXPECT_TRUE(empty->data.empty());
}

TEST(Npy, RefusesHostileInput) {
  using K = NpyError::Kind;
  // Promises two floats, or 8 bytes of data. The short data case supplies 4 of them, and the case
  // cut to 30 bytes ends inside the header that its length field still announces.
  const std::string ok_dict = "{'descr': '<f4', 'fortran_order': False, 'shape': (2,), }";
  const struct {
    const char* name;
    std::string bytes;
    // Header stands for a file whose structure or dictionary cannot be used, Elements for a
    // readable header whose type or element count does not fit. A single size above 64 bits is
    // therefore Header, while sizes that fit but multiply past 64 bits are Elements: 2^32 * 2^32
    // wraps to 0, which an unchecked product would take for an empty array that needs no data.
    K kind;
  } cases[] = {
      {"empty", "", K::Header},
      {"not npy", "PK\x03\x04 something else", K::Header},
      {"version 9", npy_bytes(ok_dict, floats({1, 2})).replace(6, 1, "\x09"), K::Header},
      {"header past the end", npy_bytes(ok_dict, "").substr(0, 30), K::Header},
      {"no shape", npy_bytes("{'descr': '<f4', 'fortran_order': False}", floats({1})), K::Header},
      {"shape not a tuple", npy_bytes("{'descr': '<f4', 'fortran_order': False, 'shape': 2}", floats({1})), K::Header},
      {"negative size", npy_bytes("{'descr': '<f4', 'fortran_order': False, 'shape': (-2,)}", floats({1})), K::Header},
      {"size overflows", npy_bytes("{'descr': '<f4', 'fortran_order': False, 'shape': (99999999999999999999,)}", ""), K::Header},
      {"unknown key", npy_bytes("{'descr': '<f4', 'fortran_order': False, 'shape': (1,), 'x': 1}", floats({1})), K::Header},
      {"float64", npy_bytes("{'descr': '<f8', 'fortran_order': False, 'shape': (1,), }", std::string(8, '\0')), K::Elements},
      {"int32", npy_bytes("{'descr': '<i4', 'fortran_order': False, 'shape': (1,), }", std::string(4, '\0')), K::Elements},
      {"float16", npy_bytes("{'descr': '<f2', 'fortran_order': False, 'shape': (2,), }", std::string(4, '\0')), K::Elements},
      {"short data", npy_bytes(ok_dict, floats({1})), K::Elements},
      {"product overflows", npy_bytes("{'descr': '<f4', 'fortran_order': False, 'shape': (4294967296, 4294967296, 16)}", ""), K::Elements},
  };
  for (const auto& c : cases) {
    auto r = read_npy_f32(c.bytes);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message;
    EXPECT_FALSE(r.error().message.empty()) << c.name;
  }
}

// Row 0 of fixture voice k begins with 0.01 + 0.05 k, rising by 0.0001 per element.
void expect_fixture_voice(const std::string& bytes, int k, const std::string& name) {
  auto a = read_npy_f32(bytes);
  ASSERT_TRUE(a.ok()) << name << ": " << a.error().message;
  EXPECT_EQ(a->shape, (std::vector<std::uint64_t>{510, 1, 256})) << name;
  // Must hold before the fixed indexes below are used, so a short array ends the check here. The
  // ASSERT returns from this helper only; the calling test goes on to its next voice.
  ASSERT_EQ(a->data.size(), 510u * 256u) << name;
  EXPECT_NEAR(a->data[0], 0.01 + 0.05 * k, 1e-6) << name;
  // The last element of the last row. Each row starts 0.0005 above the one before, so voice 0 ends
  // at 0.01 + 0.2545 + 0.0255 = 0.29. Checking both ends shows that the whole entry was unpacked
  // in order.
  EXPECT_NEAR(a->data[509 * 256 + 255], 0.01 + 0.05 * k + 0.0005 * 509 + 0.0001 * 255, 1e-5) << name;
}

TEST(VoiceArchive, ReadsStoredDeflateBzip2AndZstdEntries) {
  const struct {
    const char* name;
    int k;
  } voices[] = {{"af_aoede", 0}, {"am_michael", 1}, {"bm_george", 2}, {"ef_dora", 3}, {"af_nicole", 4}};
  // The same entries must come out equal with either value of the flag.
  for (bool own_zstd : {false, true}) {
    auto zip = VoiceArchive::open(kFixtures / "voices.bin", own_zstd);
    ASSERT_TRUE(zip.ok()) << zip.error();
    for (const auto& v : voices) {
      auto entry = zip->read(std::string(v.name) + ".npy");
      ASSERT_TRUE(entry.ok()) << v.name << (own_zstd ? " (own zstd): " : ": ") << entry.error().message;
      expect_fixture_voice(*entry, v.k, v.name);
    }
    auto missing = zip->read("em_santa.npy");
    ASSERT_FALSE(missing.ok());
    // This flag lets a caller tell a name that is not in the archive from an entry that is there
    // but cannot be read.
    EXPECT_TRUE(missing.error().missing);
    EXPECT_FALSE(zip->read("af_aoede").ok());  // names match exactly
  }
}

TEST(VoiceArchive, ReportsDamagedArchivesAsErrorsNotMissingEntries) {
  // All three fail in open itself, before any entry is asked for.
  EXPECT_FALSE(VoiceArchive::open(kFixtures / "truncated.bin").ok());
  EXPECT_FALSE(VoiceArchive::open(kFixtures / "absent.bin").ok());
  EXPECT_FALSE(VoiceArchive::open(kFixtures / "config.json").ok());

  // A zstd entry whose compressed bytes were damaged after the directory was written.
  testing::TempDir tmp;
  std::string bytes = testing::read_file(kFixtures / "voices.bin");
  // The local header of ef_dora.npy: damage the middle of its data.
  const std::size_t at = bytes.find("ef_dora.npy");
  // Without a match, the offsets below would be computed from npos and wrap around.
  ASSERT_NE(at, std::string::npos);
  // Starting 200 bytes past the name leaves the local header alone. XOR with a nonzero value
  // changes each of the 60 bytes, so the damage cannot happen to write back what was there.
  for (std::size_t i = at + 200; i < at + 260; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  const auto damaged = tmp.path() / "damaged.bin";
  {
    FILE* f = std::fopen(damaged.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  for (bool own_zstd : {false, true}) {
    auto z = VoiceArchive::open(damaged, own_zstd);
    // Opening still succeeds because the directory is intact; the damage shows only when the entry
    // is read.
    ASSERT_TRUE(z.ok()) << z.error();
    auto r = z->read("ef_dora.npy");
    ASSERT_FALSE(r.ok()) << "damage went unnoticed" << (own_zstd ? " (own zstd)" : "");
    EXPECT_FALSE(r.error().missing);
    EXPECT_TRUE(z->read("af_aoede.npy").ok());  // the other entries are still fine
  }
}

// A few compressed KiB may claim an array of any size: an entry past a real voice's size is
// refused before anything is inflated.
TEST(VoiceArchive, RefusesEntriesPastAVoicesSize) {
  // Keeps the fixture honest: the file itself is small, so only the size its entry claims can be
  // the reason for the refusal.
  ASSERT_LT(std::filesystem::file_size(kFixtures / "oversized.bin"), 100000u);
  auto zip = VoiceArchive::open(kFixtures / "oversized.bin");
  ASSERT_TRUE(zip.ok()) << zip.error();
  auto entry = zip->read("af_aoede.npy");
  ASSERT_FALSE(entry.ok());
  EXPECT_FALSE(entry.error().missing);
  // The exact text shows that the size check refused the entry, not a failure while unpacking it.
  EXPECT_EQ(entry.error().message, "entry 'af_aoede.npy' has an implausible size");
}

// Voices are read on first use and only the few used last stay in memory.
TEST(VoiceCache, KeepsOnlyTheVoicesUsedLast) {
  VoiceCache cache;
  const char* voices[] = {"af_aoede", "am_michael", "bm_george", "ef_dora", "af_nicole", "em_alex"};
  for (const char* v : {"af_aoede", "am_michael", "bm_george", "ef_dora"}) ASSERT_TRUE(cache.style(kFixtures / "voices.bin", v, 3).ok()) << v;
  // This makes am_michael the voice unused for longest. The next two loads then push out
  // am_michael and bm_george; without this line af_aoede would have gone first.
  ASSERT_TRUE(cache.style(kFixtures / "voices.bin", "af_aoede", 3).ok());  // used again: kept
  ASSERT_TRUE(cache.style(kFixtures / "voices.bin", "af_nicole", 3).ok());
  ASSERT_TRUE(cache.style(kFixtures / "voices.bin", "em_alex", 3).ok());
  EXPECT_EQ(cache.size(), kCachedVoices);
  std::vector<std::string> kept;
  // Collects in the order of the voices array, so the expected list below says nothing about the
  // order of use.
  for (const char* v : voices)
    if (cache.contains(v)) kept.push_back(v);
  EXPECT_EQ(kept, (std::vector<std::string>{"af_aoede", "ef_dora", "af_nicole", "em_alex"}));

  // An oversized entry is refused and nothing of it is kept.
  VoiceCache other;
  // A fresh cache, so the size of 0 below can only mean that the failed load left no entry behind.
  auto big = other.style(kFixtures / "oversized.bin", "af_aoede", 3);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "ler voz: entry 'af_aoede.npy' has an implausible size");
  EXPECT_EQ(other.size(), 0u);
}

}  // namespace
}  // namespace tavro::tutor_voice
