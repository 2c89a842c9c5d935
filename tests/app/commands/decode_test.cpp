// Argument decoding through the real table: the rejection texts the pages receive.
#include <gtest/gtest.h>

#include "tavro/commands/command_table.hpp"
#include "tavro/commands/decode.hpp"

namespace tavro::commands {
namespace {

// One row of the rejection table: a command, the JSON text of its arguments and the outcome. Each
// row goes through parse_json, then decode(), which finds the command's spec in the real table,
// and the resulting text is compared whole. A row with nullptr proves only that decoding succeeds;
// the decoded values are checked in ValuesReachTheBodyAsTyped. The remaining tests cover bodies
// sent as bytes and the wording describe_found gives to a value.
struct Case {
  const char* command;
  const char* args;      // JSON text
  const char* expected;  // the whole rejection, or nullptr when decoding succeeds
};

// Takes the key names and kinds from the command table instead of repeating them here, so renaming
// a key or changing its kind in the table shows up as a changed text in these tests.
Result<DecodedArgs, std::string> decode(const char* command, const InvokeBody& body) {
  const CommandSpec* spec = find_command(command);
  // A misspelt command in a test becomes a readable error rather than a null dereference. It
  // cannot pass for an expected rejection, because those are compared in full.
  if (!spec) return fail(std::string("no such command in the table: ") + command);
  return decode_args(spec->name, spec->args, body);
}

// Pages receive these texts as they stand, so the comparison is exact, down to quoting and
// backticks. A change of wording in the decoder has to be made here too.
TEST(Decode, RejectionTexts) {
  // Two wordings recur. "invalid type" means the wrong JSON kind, and includes 2.0 and 1e20 for an
  // integer key, since a number written as floating point is refused even when whole. "invalid
  // value" means an integer outside the range: i32 takes 2147483647 but not 2147483648, u32 takes
  // 4294967295 but not 4294967296 or -1. Region arrays are read element by element, so [10.5, 20,
  // 300] reports the fraction before the missing fourth element. Keys match exactly: neither URL
  // nor session_id stands in for url or sessionId.
  const Case cases[] = {
      // Missing key, null, a wrong type.
      {"open_external", R"({})",
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {"open_external", R"({"url": null})",
       "invalid args `url` for command `open_external`: invalid type: unit value, expected a string"},
      {"open_external", R"({"URL": "https://a"})",
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {"history_list_captures", R"({"session_id": 1})",
       "invalid args `sessionId` for command `history_list_captures`: command history_list_captures missing "
       "required key sessionId"},
      {"tutor_lesson_detail", R"({"lessonId": 1})",
       "invalid args `id` for command `tutor_lesson_detail`: command tutor_lesson_detail missing required key id"},
      {"set_show_original", R"({"on": 1})",
       "invalid args `on` for command `set_show_original`: invalid type: integer `1`, expected a boolean"},
      {"set_show_original", R"({"on": "a\"b\n"})",
       "invalid args `on` for command `set_show_original`: invalid type: string \"a\\\"b\\n\", expected a boolean"},
      {"set_caption_size", R"({"size": {}})",
       "invalid args `size` for command `set_caption_size`: invalid type: map, expected a string"},
      {"set_caption_size", R"({"size": [1]})",
       "invalid args `size` for command `set_caption_size`: invalid type: sequence, expected a string"},
      {"set_bg_alpha", R"({"value": true})",
       "invalid args `value` for command `set_bg_alpha`: invalid type: boolean `true`, expected f64"},
      // Optional kinds: absent and null are none, another type is an error.
      {"history_list_sessions", R"({})", nullptr},
      {"history_list_sessions", R"({"limit": null, "offset": null})", nullptr},
      {"history_list_sessions", R"({"limit": "10"})",
       "invalid args `limit` for command `history_list_sessions`: invalid type: string \"10\", expected i64"},
      {"open_casos_page", R"({"lang": 5})",
       "invalid args `lang` for command `open_casos_page`: invalid type: integer `5`, expected a string"},
      // Numbers: integers widen to f64, fractions never narrow to integers, ranges hold.
      {"set_bg_alpha", R"({"value": 1})", nullptr},
      {"history_list_captures", R"({"sessionId": 1.5})",
       "invalid args `sessionId` for command `history_list_captures`: invalid type: floating point `1.5`, expected "
       "i64"},
      {"history_list_captures", R"({"sessionId": 2.0})",
       "invalid args `sessionId` for command `history_list_captures`: invalid type: floating point `2.0`, expected "
       "i64"},
      {"history_list_captures", R"({"sessionId": 1e20})",
       "invalid args `sessionId` for command `history_list_captures`: invalid type: floating point "
       "`100000000000000000000.0`, expected i64"},
      {"history_list_captures", R"({"sessionId": 9223372036854775808})",
       "invalid args `sessionId` for command `history_list_captures`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"history_list_captures", R"({"sessionId": -9223372036854775808})", nullptr},
      {"vision_lock_region", R"({"monitorX": 2147483648, "monitorY": 0, "region": [0, 0, 1, 1]})",
       "invalid args `monitorX` for command `vision_lock_region`: invalid value: integer `2147483648`, expected i32"},
      {"vision_lock_region", R"({"monitorX": -2147483648, "monitorY": 2147483647, "region": [0, 0, 1, 1]})", nullptr},
      {"set_vision_dismiss_secs", R"({"seconds": -1})",
       "invalid args `seconds` for command `set_vision_dismiss_secs`: invalid value: integer `-1`, expected u32"},
      {"set_vision_dismiss_secs", R"({"seconds": 4294967296})",
       "invalid args `seconds` for command `set_vision_dismiss_secs`: invalid value: integer `4294967296`, expected "
       "u32"},
      {"set_vision_dismiss_secs", R"({"seconds": 4294967295})", nullptr},
      // Only the first bad key, in table order, is reported; unknown keys are ignored.
      {"vision_lock_region", R"({"region": 1, "monitorY": "b", "monitorX": "a"})",
       "invalid args `monitorX` for command `vision_lock_region`: invalid type: string \"a\", expected i32"},
      {"set_bg_alpha", R"({"value": 0.5, "extra": [1, 2]})", nullptr},
      // Regions: the object form, the array form, and their failures.
      {"vision_lock_region", R"({"monitorX": 0, "monitorY": 0, "region": {"x": 10, "y": 20, "w": 300, "h": 40, "scale": 2}})",
       nullptr},
      {"vision_lock_region", R"({"monitorX": 0, "monitorY": 0, "region": [10, 20, 300]})",
       "invalid args `region` for command `vision_lock_region`: invalid length 3, expected struct Region with 4 "
       "elements"},
      {"vision_lock_region", R"({"monitorX": 0, "monitorY": 0, "region": []})",
       "invalid args `region` for command `vision_lock_region`: invalid length 0, expected struct Region with 4 "
       "elements"},
      {"vision_lock_region", R"({"monitorX": 0, "monitorY": 0, "region": [10, 20, 300, 40, 1]})",
       "invalid args `region` for command `vision_lock_region`: invalid length 5, expected fewer elements in array"},
      {"vision_lock_region", R"({"monitorX": 0, "monitorY": 0, "region": [10.5, 20, 300]})",
       "invalid args `region` for command `vision_lock_region`: invalid type: floating point `10.5`, expected i32"},
      {"vision_lock_region", R"({"monitorX": 0, "monitorY": 0, "region": {"x": 10.5, "y": 20, "w": 300, "h": 40}})",
       "invalid args `region` for command `vision_lock_region`: invalid type: floating point `10.5`, expected i32"},
      {"vision_lock_region", R"({"monitorX": 0, "monitorY": 0, "region": {"x": 10, "y": 20, "w": -1, "h": 40}})",
       "invalid args `region` for command `vision_lock_region`: invalid value: integer `-1`, expected u32"},
      {"vision_lock_region", R"({"monitorX": 0, "monitorY": 0, "region": {"x": 1, "y": 2}})",
       "invalid args `region` for command `vision_lock_region`: missing field w"},
      {"vision_lock_region", R"({"monitorX": 0, "monitorY": 0, "region": {"xx": 1, "y": 2, "w": 3, "h": 4}})",
       "invalid args `region` for command `vision_lock_region`: missing field x"},
      {"vision_lock_region", R"({"monitorX": 0, "monitorY": 0, "region": null})",
       "invalid args `region` for command `vision_lock_region`: invalid type: unit value, expected struct Region"},
      {"vision_lock_region", R"({"monitorX": 0, "monitorY": 0, "region": "0,0,1,1"})",
       "invalid args `region` for command `vision_lock_region`: invalid type: string \"0,0,1,1\", expected struct "
       "Region"},
      {"vision_capture", R"({"region": [0, 0, 10, 10], "monitor": {"x": 0, "y": 0}})",
       "invalid args `monitor` for command `vision_capture`: missing field w"},
      // A body that is not an object holds no keys.
      {"open_external", R"([1, 2])",
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {"get_app_version", R"(null)", nullptr},
  };
  for (const auto& c : cases) {
    // All rows share the same assertions, so the trace is what tells which command and arguments
    // failed.
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto json = parse_json(c.args);
    // Guards the dereference below against a row whose own JSON is malformed. A failed ASSERT
    // leaves the whole test, so later rows are not tried after it.
    ASSERT_TRUE(json.ok());
    auto r = decode(c.command, InvokeBody(*json));
    if (c.expected) {
      // Must stop here on an unexpected success, because error() is read next.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.expected);
    } else {
      // Prints the rejection, which otherwise would be lost when a row that should decode does
      // not.
      EXPECT_TRUE(r.ok()) << r.error();
    }
  }
}

// Complements the table above, where success says nothing about the values: here each one is read
// back through the accessor for its kind.
TEST(Decode, ValuesReachTheBodyAsTyped) {
  auto r = decode("vision_lock_region",
                  InvokeBody(Json::parse(R"({"monitorX": -1920, "monitorY": 0, "region": [10, 20, 4294967295, 40]})")));
  ASSERT_TRUE(r.ok()) << r.error();
  // Negative monitor coordinates are valid and must keep their sign.
  EXPECT_EQ(r->i32("monitorX"), -1920);
  // The array form fills x, y, w, h in that order. The width is the largest u32, which would not
  // fit the signed type used for x and y, so it shows that w stays unsigned all the way.
  EXPECT_EQ(r->region("region"), (Region{10, 20, 4294967295u, 40}));

  auto f = decode("set_bg_alpha", InvokeBody(Json::parse(R"({"value": 1})")));
  ASSERT_TRUE(f.ok());
  // The JSON integer 1 is widened, so the command reads a double and need not care how the page
  // wrote the number.
  EXPECT_EQ(f->f64("value"), 1.0);

  auto o = decode("history_list_sessions", InvokeBody(Json::parse(R"({"limit": -5})")));
  ASSERT_TRUE(o.ok());
  // Decoding checks only the type and its range, so a negative limit passes through unchanged;
  // whatever meaning it has is left to the command.
  EXPECT_EQ(o->opt_i64("limit"), -5);
  // An absent optional key comes out as nullopt, distinct from a zero the page sent.
  EXPECT_EQ(o->opt_i64("offset"), std::nullopt);
}

// A bytes payload gets its own text. It differs from a JSON body that is not an object, such as
// [1, 2] in the table above, which is reported as a missing required key.
TEST(Decode, BytesBodyIsRefusedForEveryKeyedArgument) {
  auto r = decode("open_external", InvokeBody::bytes());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `url` for command `open_external`: command open_external expected a value for key url but "
            "the IPC call used a bytes payload");
  // A second command with another key shows that both names in the text are filled in from the
  // table.
  auto opt = decode("tutor_placement_start", InvokeBody::bytes());
  ASSERT_FALSE(opt.ok());
  EXPECT_EQ(opt.error(),
            "invalid args `target` for command `tutor_placement_start`: command tutor_placement_start expected a value "
            "for key target but the IPC call used a bytes payload");
  // Commands without keyed arguments do not look at the body.
  EXPECT_TRUE(decode("get_app_version", InvokeBody::bytes()).ok());
  EXPECT_TRUE(decode("ui_ready", InvokeBody::bytes()).ok());
}

// Checks the phrase that follows "invalid type:" or "invalid value:" on its own, for forms the
// rejection table does not reach.
TEST(Decode, DescribesUnexpectedValues) {
  // Small fractions are written out in plain decimal, not as -1e-06, just as 1e20 appears with all
  // its digits in the table.
  EXPECT_EQ(describe_found(Json::parse("-0.000001")), "floating point `-0.000001`");
  EXPECT_EQ(describe_found(Json::parse("-3")), "integer `-3`");
  EXPECT_EQ(describe_found(Json::parse("false")), "boolean `false`");
  EXPECT_EQ(describe_found(Json("tab\there\x01")), "string \"tab\\there\\u{1}\"");
  // Letters outside ASCII are left as they are, so Portuguese text stays readable in an error.
  EXPECT_EQ(describe_found(Json("ação")), "string \"ação\"");
}

}  // namespace
}  // namespace tavro::commands
