/*
 * Checks that a Result holds either a value or an error, including when both are strings, the
 * value is move-only or there is no value.
 */
#include "tavro/core/result.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace tavro {
namespace {

Result<int> half(int v) {
  if (v % 2) return fail("odd: " + std::to_string(v));
  return v / 2;
}

TEST(Result, HoldsValueOrError) {
  auto a = half(8);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, 4);
  auto b = half(3);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "odd: 3");
  EXPECT_EQ(b.value_or(-1), -1);
}

TEST(Result, StringValueAndStringErrorStayApart) {
  Result<std::string> v = std::string("value");
  // Value and error have the same type here, so the fail() wrapper alone marks this string as the
  // error.
  Result<std::string> e = fail(std::string("error"));
  EXPECT_TRUE(v.ok());
  EXPECT_EQ(v.value(), "value");
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(e.error(), "error");
}

TEST(Result, MoveOnlyValuesAndVoid) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
  // A unique_ptr cannot be copied, so value() must be called on an rvalue to hand it over.
  auto p = std::move(r).value();
  EXPECT_EQ(*p, 7);
  Status<> ok;
  EXPECT_TRUE(ok.ok());
  Status<> bad = fail("nope");
  EXPECT_EQ(bad.error(), "nope");
}

}  // namespace
}  // namespace tavro
