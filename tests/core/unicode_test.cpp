/*
 * Checks the text helpers on white space, malformed UTF-8 and characters of several bytes.
 * Trimming and splitting follow Unicode white space, validation and repair work on raw bytes, and
 * counts, prefixes and excerpts go by code points, so byte lengths must not leak into their
 * results.
 */
#include "tavro/core/unicode.hpp"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(Unicode, TrimUsesTheWhiteSpaceProperty) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\r\v\fx\n", "x"},
      {"\u00A0nbsp\u3000", "nbsp"},           // no-break space, ideographic space
      {"\u2028line\u2029\u0085", "line"},      // separators and NEL
      {"\u200Bzero-width\u200B", "\u200Bzero-width\u200B"},  // not White_Space
      {"", ""},
      {"   ", ""},
      {"olá", "olá"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << "input: " << c.in;
}

TEST(Unicode, TrimKeepsMalformedBytes) {
  std::string s = " \xff ";
  EXPECT_EQ(trim(s), "\xff");
}

TEST(Unicode, SplitOnRunsOfWhiteSpace) {
  // The outer spaces and the double tab must not produce empty parts, and the no-break space
  // separates words like any other.
  auto parts = split_white_space("  um\u00A0dois\t\ttrês  ");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], "um");
  EXPECT_EQ(parts[1], "dois");
  EXPECT_EQ(parts[2], "três");
  EXPECT_TRUE(split_white_space(" \n ").empty());
}

TEST(Unicode, Validation) {
  struct Case {
    std::string s;
    bool valid;
  } cases[] = {
      {"plain", true},         {"ação 日本語 😀", true},   {"\xEF\xBF\xBD", true},
      {"\xff", false},         {"\xC0\x80", false},        {"\xED\xA0\x80", false},  // overlong, surrogate
      {"\xE2\x82", false},     {"\xF4\x90\x80\x80", false},                          // truncated, > U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.s), c.valid) << c.s;
}

// Repair writes one U+FFFD per bad byte, not per broken sequence: the three bytes ED A0 80 become
// three marks, and the "!" after them survives.
TEST(Unicode, RepairReplacesEachBadByte) {
  const std::string R = "\uFFFD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ação 😀", "ação 😀"},
      {"\uFFFD", R},
      {"a\xff" "b", "a" + R + "b"},
      {"\xE2\x82", R + R},                 // a character cut short
      {"x\xC0\x80", "x" + R + R},          // overlong
      {"\xED\xA0\x80!", R + R + R + "!"},  // surrogate
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string out = to_valid_utf8(c.in);
    EXPECT_EQ(out, c.out) << c.in;
    // Repaired text must pass the validator too, so the two functions have to agree on what is
    // malformed.
    EXPECT_TRUE(is_valid_utf8(out)) << c.in;
  }
}

TEST(Unicode, CodePointCountsAndPrefixes) {
  EXPECT_EQ(code_point_count("ação"), 4u);
  EXPECT_EQ(code_point_count("😀x"), 2u);
  // Two code points are three bytes here, since "ç" takes two; a prefix of two bytes would split
  // it.
  EXPECT_EQ(take_code_points("ação", 2), "aç");
  EXPECT_EQ(take_code_points("ab", 10), "ab");
  // Only ASCII letters change, so "Ç" keeps its case.
  EXPECT_EQ(ascii_lower("PT-BR Ç"), "pt-br Ç");
}

// An error quotes at most the first kMaxQuotedCodePoints code points of what it was sent,
// never cutting a character in two.
TEST(Unicode, ExcerptsAreShortAndWhole) {
  std::string at_limit;
  // Each "ç" is two bytes, so a limit counted in bytes would cut this text at half its length.
  for (std::size_t i = 0; i < kMaxQuotedCodePoints; ++i) at_limit += "ç";
  EXPECT_EQ(excerpt(at_limit), at_limit);
  EXPECT_EQ(excerpt(at_limit + "😀"), at_limit + "…");
  EXPECT_EQ(excerpt(std::string(1 << 20, 'a')), std::string(kMaxQuotedCodePoints, 'a') + "…");
  EXPECT_EQ(excerpt(""), "");
}

}  // namespace
}  // namespace tavro
