// Reading JSON from outside: nesting is bounded before any tree is built, so no caller can be
// handed a tree whose copy or dump would exhaust the stack.
#include <gtest/gtest.h>

#include <string>

#include "tavro/core/json.hpp"

namespace tavro {
namespace {

std::string nested(std::size_t levels, char open, char close, const std::string& inner = "") {
  return std::string(levels, open) + inner + std::string(levels, close);
}

TEST(ParseJson, RefusesNestingPastTheLimitAndKeepsEverythingWithin) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"arrays at the limit", nested(kMaxJsonDepth, '[', ']'), true},
      {"arrays one past", nested(kMaxJsonDepth + 1, '[', ']'), false},
      {"far past, as a page could send", nested(100'000, '[', ']'), false},
      {"objects and arrays mixed",
       [] {
         std::string s;
         for (std::size_t i = 0; i < kMaxJsonDepth + 1; ++i) s += i % 2 ? "[" : "{\"k\":";
         s += "1";
         for (std::size_t i = kMaxJsonDepth + 1; i-- > 0;) s += i % 2 ? "]" : "}";
         return s;
       }(),
       false},
      // Brackets inside strings, escaped quotes included, are text and do not nest.
      {"brackets in a string", "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", true},
      {"many siblings, shallow", "[" + [] {
         std::string s;
         for (int i = 0; i < 10'000; ++i) s += i ? ",[]" : "[]";
         return s;
       }() + "]",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto j = parse_json(c.text);
    EXPECT_EQ(j.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(j.error(), kJsonTooDeep);
    }
  }
}

TEST(ParseJson, TextThatIsNotJsonIsRefusedAsSuch) {
  for (const char* text : {"", "not json", "[1,", "{\"a\":}", "[]]"}) {
    SCOPED_TRACE(text);
    auto j = parse_json(text);
    ASSERT_FALSE(j.ok());
    EXPECT_EQ(j.error(), kJsonInvalid);
  }
  auto j = parse_json(R"({"b":[1,"x"],"a":null})");
  ASSERT_TRUE(j.ok());
  EXPECT_EQ(dump_compact(*j), R"({"b":[1,"x"],"a":null})");
}

}  // namespace
}  // namespace tavro
