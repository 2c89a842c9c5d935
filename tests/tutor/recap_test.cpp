// The recap's one JSON form: compact writing and the strict read.
#include <gtest/gtest.h>

#include "tavro/tutor/recap.hpp"

namespace tavro::tutor {
namespace {

// Holds the recap's JSON reader and writer to one contract. write_recap puts out all seven keys in
// a fixed order without spaces, while read_recap lets top-level keys be absent and fills in empty
// defaults, but rejects wrong types and repeated known keys. A failed read carries an error text,
// so the tests check the result before they dereference it.
TEST(Recap, EmptyObjectReadsAsEmptyRecapAndWritesAllKeys) {
  auto r = read_recap("{}");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, Recap{});
  EXPECT_EQ(write_recap(*r),
            "{\"vocab_new\":[],\"key_phrases_used\":[],\"corrections\":[],\"takeaway_tip\":\"\",\"success_met\":false,"
            "\"metacog_question\":\"\",\"reflection\":\"\"}");
}

TEST(Recap, WritesEscapesAndReadsBackEqual) {
  Recap r;
  r.vocab_new = {"caf\u00e9", "x"};
  r.key_phrases_used = {"a/b"};
  r.corrections = {{"I has", "I have", ""}, {"o\u201cq\u201d", "p", "line\nbreak"}};
  r.takeaway_tip = "Say \"hi\"\n\ttab\x01\x7f";
  r.success_met = true;
  r.metacog_question = "\\?";
  r.reflection = "mine";
  const std::string text = write_recap(r);
  EXPECT_NE(text.find("\"takeaway_tip\":\"Say \\\"hi\\\"\\n\\ttab\\u0001\x7f\""), std::string::npos) << text;
  EXPECT_NE(text.find("{\"original\":\"I has\",\"improved\":\"I have\",\"note\":\"\"}"), std::string::npos);
  EXPECT_NE(text.find("caf\u00e9"), std::string::npos);  // non-ASCII stays as UTF-8
  auto back = read_recap(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, r);  // curly quotes survive the strict read
}

TEST(Recap, StrictReadRules) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Known keys are matched by exact case, so "Vocab_new" is an unknown key and its 5 is skipped
  // unread. Booleans must be real JSON booleans, and null never stands in for a default. An array
  // is taken as the fields in order: "[]" passes like "{}", but an eighth element after the seven
  // fields fails. A correction needs at least its original and improved texts, and four elements
  // are too many. After the value, whitespace alone may follow.
  const Case cases[] = {
      {"{\"success_met\":true}", true},
      {"{\"success_met\":\"true\"}", false},
      {"{\"success_met\":1}", false},
      {"{\"takeaway_tip\":null}", false},
      {"{\"vocab_new\":[null]}", false},
      {"{\"vocab_new\":\"a\"}", false},
      {"{\"takeaway_tip\":true}", false},
      {"{\"corrections\":[\"a\"]}", false},
      {"{\"corrections\":[{\"original\":\"a\"}]}", false},
      {"{\"corrections\":[{\"original\":\"a\",\"improved\":\"b\",\"original\":\"c\"}]}", false},
      {"{\"corrections\":[[\"a\"]]}", false},
      {"{\"corrections\":[[\"a\",\"b\",\"c\",\"d\"]]}", false},
      {"{\"takeaway_tip\":\"a\",\"takeaway_tip\":\"b\"}", false},
      {"{\"x\":1,\"x\":{\"y\":[1,{}]},\"vocab_new\":[\"v\"]}", true},  // skipped keys may repeat
      {"{\"Vocab_new\":5}", true},
      {" \r\n\t{} \n", true},
      {"{} x", false},
      {"{},", false},
      {"[]", true},
      {"[[],[],[],\"\",false,\"\",\"\",\"extra\"]", false},
      {"\"text\"", false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = read_recap(c.text);
    // The error text is fetched just for failed reads, since a successful result has none to show.
    EXPECT_EQ(r.ok(), c.ok) << c.text << " -> " << (r ? "read" : r.error());
  }
}

TEST(Recap, ReaderNamesTheFault) {
  auto r = read_recap("{\"corrections\":[{\"original\":\"a\",\"note\":\"n\"}]}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("missing field `improved`"), std::string::npos) << r.error();
  // The two values are equal, which shows that the repeated key itself is the error and not a
  // conflict between values.
  auto dup = read_recap("{\"reflection\":\"\",\"reflection\":\"\"}");
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().find("duplicate field `reflection`"), std::string::npos) << dup.error();
}

TEST(Recap, AbsurdNestingFailsInsteadOfExhaustingTheStack) {
  // The brackets sit under an unknown key, so the depth limit must hold for skipped values too.
  // The limit lies somewhere from 100 levels, which still read, up to 200000.
  const std::string deep = "{\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  auto r = read_recap(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("nesting"), std::string::npos) << r.error();
  std::string fine = "{\"x\":" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(read_recap(fine));
}

TEST(ChatTurn, WritesRoleThenText) {
  // The role comes before the text whatever the key order elsewhere, and quotes inside the text
  // are escaped.
  EXPECT_EQ(dump_compact(chat_turn_json({"tutor", "Hi \"you\""})), "{\"role\":\"tutor\",\"text\":\"Hi \\\"you\\\"\"}");
}

}  // namespace
}  // namespace tavro::tutor
