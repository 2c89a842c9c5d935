// Every command refuses missing, null and wrongly typed arguments before its body runs:
// nothing is written, emitted or asked of the windows.
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "tavro/commands/command_table.hpp"

namespace tavro::commands {
namespace {

// These kinds accept a missing key and a null, so they cannot be the argument named in those two
// errors.
bool optional_kind(ArgKind k) { return k == ArgKind::OptText || k == ArgKind::OptI64; }

// A value of the wrong JSON type for the kind.
Json wrong_value(ArgKind k) {
  // The numeric kinds, optional or not, share the default: an object is no number.
  switch (k) {
    case ArgKind::Text:
    case ArgKind::OptText: return 12;
    case ArgKind::Bool: return "true";
    case ArgKind::Region: return "0,0,1,1";
    default: return Json::object();
  }
}

class BadInput : public testing::CommandFixture {};

// Walks the whole command table, so a new command is covered without a new test. Each command with
// keyed arguments gets up to three bad calls: no keys, all keys null, and all keys of the wrong
// type.
TEST_F(BadInput, IsRefusedBeforeAnyBodyRuns) {
  int refused = 0;
  for (const auto& spec : command_table()) {
    const std::string name(spec.name);
    const ArgSpec* first_keyed = nullptr;
    const ArgSpec* first_required = nullptr;
    Json all_null = Json::object(), all_wrong = Json::object();
    for (const auto& a : spec.args) {
      // Injected arguments are left out of the JSON sent here.
      if (is_injected(a.kind)) continue;
      // Two arguments are remembered because the error names the first one refused: a null or
      // missing value passes an optional argument, a wrongly typed one does not.
      if (!first_keyed) first_keyed = &a;
      if (!first_required && !optional_kind(a.kind)) first_required = &a;
      all_null[std::string(a.key)] = nullptr;
      all_wrong[std::string(a.key)] = wrong_value(a.kind);
    }
    if (!first_keyed) continue;
    SCOPED_TRACE(name);
    const std::string prefix = "invalid args `";
    if (first_required) {
      const std::string key(first_required->key);
      // For set_bg_alpha with its key value, this expects "invalid args `value` for command
      // `set_bg_alpha`: command set_bg_alpha missing required key value".
      EXPECT_EQ(error_of(name, Json::object()), prefix + key + "` for command `" + name + "`: command " + name +
                                                    " missing required key " + key);
      // The last branch answers i64 for every kind not listed, so a new required kind needs its
      // own branch here.
      EXPECT_EQ(error_of(name, all_null), prefix + key + "` for command `" + name +
                                              "`: invalid type: unit value, expected " +
                                              (first_required->kind == ArgKind::Text     ? "a string"
                                               : first_required->kind == ArgKind::Bool   ? "a boolean"
                                               : first_required->kind == ArgKind::Region ? "struct Region"
                                               : first_required->kind == ArgKind::F64    ? "f64"
                                               : first_required->kind == ArgKind::I32    ? "i32"
                                               : first_required->kind == ArgKind::U32    ? "u32"
                                                                                         : "i64"));
      refused += 2;
    }
    // Only the start is compared, because the rest of the message depends on the wrong value that
    // was sent.
    const std::string first(first_keyed->key);
    const std::string wrong = error_of(name, all_wrong);
    EXPECT_TRUE(wrong.starts_with(prefix + first + "` for command `" + name + "`: invalid type: ")) << wrong;
    ++refused;
  }
  // Keeps the test from passing on an empty or shrunken table. A command adds three at most, so at
  // least 34 commands must have been tried.
  EXPECT_GT(refused, 100);
  // Checked once after all the calls, so a single body that ran and left a trace fails the test.
  // The data folder itself must not have been created.
  EXPECT_TRUE(sink.events().empty());
  EXPECT_FALSE(std::filesystem::exists(data.data()));
  EXPECT_EQ(windows.settings_shown + windows.tray_rebuilt + windows.tutor_opened, 0);
  EXPECT_EQ(windows.click_through_calls, 0);
  // The configuration in memory must still equal a freshly loaded one.
  EXPECT_EQ(state.config_copy(), app::load_pipeline_config());
}

}  // namespace
}  // namespace tavro::commands
