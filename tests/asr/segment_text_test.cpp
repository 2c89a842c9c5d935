#include "segment_text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavro::asr {
namespace {

TEST(SegmentText, CharacterSplitAcrossSegmentsSurvivesTheJoin) {
  struct Case {
    std::vector<std::string_view> segments;
    std::string text;
  } cases[] = {
      {{" Olá,", " mundo. "}, "Olá, mundo."},
      {{" o pre\xC3", "\xA7o"}, "o preço"},                  // ç cut after its first byte
      {{"\xE2\x82", "\xAC 5"}, "\u20AC 5"},                  // € cut after two of three bytes
      {{"a\xff", "b\xC3"}, "a\uFFFDb\uFFFD"},                // bad on its own, and left dangling
      {{}, ""},
      {{" ", "\u3000"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(join_segment_texts(c.segments), c.text) << c.text;
}

}  // namespace
}  // namespace tavro::asr
