// The speech model's phoneme vocabulary and the id mapping.
#include <gtest/gtest.h>

#include "tavro/tutor_voice/phoneme_ids.hpp"

namespace tavro::tutor_voice {
namespace {

TEST(PhonemeIds, BuildsFromIntegerEntriesOnly) {
  // The value must be stored as an integer and fit in a signed 64-bit one: 5.0 is left out though
  // it is whole, and 2^64 - 1 is left out while 2^63 - 1 is kept.
  auto vocab = build_vocab(Json::parse(R"({"a":43,"b":44," ":16,"neg":-3,"f":5.0,"s":"5","t":true,"n":null,
      "l":[1],"o":{},"big":18446744073709551615,"max":9223372036854775807,"t\u0283":60,"\u02c8":156})"));
  EXPECT_EQ(vocab.at("a"), 43);
  EXPECT_EQ(vocab.at("neg"), -3);
  EXPECT_EQ(vocab.at("max"), 9223372036854775807LL);
  EXPECT_EQ(vocab.at("t\u0283"), 60);
  for (const char* absent : {"f", "s", "t", "n", "l", "o", "big"}) EXPECT_FALSE(vocab.contains(absent)) << absent;
  // Input that is not an object gives an empty vocabulary, not an exception.
  EXPECT_TRUE(build_vocab(Json::array()).empty());
}

TEST(PhonemeIds, MapsCharacterByCharacter) {
  // The two-character key is there to be ignored: its text maps to 62 for the t, and the second
  // character, which has no key of its own, is dropped.
  auto vocab = build_vocab(Json::parse(R"({"a":43,"b":44," ":16,"t\u0283":60,"\u02c8":156,"t":62})"));
  using Ids = std::vector<std::int64_t>;
  EXPECT_EQ(phonemes_to_ids(vocab, "a b"), (Ids{43, 16, 44}));
  EXPECT_EQ(phonemes_to_ids(vocab, "a\u02a7b"), (Ids{43, 44}));          // ʧ unknown: left out
  EXPECT_EQ(phonemes_to_ids(vocab, "t\u0283"), (Ids{62}));               // pairs never match
  EXPECT_EQ(phonemes_to_ids(vocab, "\u02c8a"), (Ids{156, 43}));          // one key, not two bytes
  EXPECT_TRUE(phonemes_to_ids(vocab, "").empty());
  EXPECT_TRUE(phonemes_to_ids({}, "a b").empty());
}

}  // namespace
}  // namespace tavro::tutor_voice
