/*
 * Checks two small settings kept as text files in the data folder: a screen region locked by the
 * user and the number of seconds before dismissal. Each is tested first as a pure parser over
 * tables of texts, then through the files, with saving, reading back, clearing and failing. A
 * scoped data folder gives each file test its own place to write, and a recording sink catches the
 * events that a change of the seconds sends out. The last test pins the JSON and diagnostic text
 * forms of a region.
 */
#include <gtest/gtest.h>

#include "tavro/testing/temp_dir.hpp"
#include "tavro/vision/region_prefs.hpp"

namespace tavro::vision {
namespace {

using testing::ScopedDataDir;

// Whitespace is accepted around the whole text but not inside it, and a number may carry a single
// plus sign. Monitor offsets span the signed 32-bit range and sizes the unsigned one: 4294967295
// passes as a width, while 4294967296 is refused as a height rather than wrapping to 0.
TEST(LockedRegionFile, ParsesSixFieldsAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    std::optional<LockedRegion> expected;
  };
  const Case cases[] = {
      {"0,0,120,900,640,80", LockedRegion{0, 0, {120, 900, 640, 80}}},
      {"  0,0,120,900,640,80\n", LockedRegion{0, 0, {120, 900, 640, 80}}},
      {"-1920,+0,10,10,+5,20", LockedRegion{-1920, 0, {10, 10, 5, 20}}},
      {"-2147483648,2147483647,0,0,4294967295,1", LockedRegion{INT32_MIN, INT32_MAX, {0, 0, UINT32_MAX, 1}}},
      {"0, 0,120,900,640,80", std::nullopt},
      {"0,0,120,900,640,80,", std::nullopt},
      {"0,0,120,900,640", std::nullopt},
      {"0,0,120,900,-640,80", std::nullopt},
      {"0,0,120,900,640,4294967296", std::nullopt},
      {"2147483648,0,1,1,1,1", std::nullopt},
      {"+,0,1,1,1,1", std::nullopt},
      {"0,,1,1,1,1", std::nullopt},
      {"0,0,1,1,1,1x", std::nullopt},
      {"++1,0,1,1,1,1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_locked_region(c.text), c.expected) << c.text;
}

TEST(LockedRegionFile, SaveReadAndClearThroughTheDataFolder) {
  ScopedDataDir dir;
  // No file reads as JSON null, the same answer as after clearing, so callers see one form of
  // "nothing locked".
  EXPECT_EQ(get_vision_locked_region(), Json(nullptr));
  ASSERT_TRUE(clear_vision_locked().ok()) << "a missing file clears fine";

  ASSERT_TRUE(lock_region(-1920, 0, Region{120, 900, 640, 80}).ok());
  // The file holds the monitor offset first, then x, y, width and height, with no spaces or final
  // newline. This is the order parse_locked_region reads.
  EXPECT_EQ(testing::read_file(dir.data() / ".vision-locked-region"), "-1920,0,120,900,640,80");
  EXPECT_EQ(dump_compact(get_vision_locked_region()),
            R"({"monitor_x":-1920,"monitor_y":0,"x":120,"y":900,"w":640,"h":80})");

  ASSERT_TRUE(clear_vision_locked().ok());
  EXPECT_FALSE(read_locked_region().has_value());
  EXPECT_EQ(get_vision_locked_region(), Json(nullptr));
}

TEST(LockedRegionFile, FailuresAnswerTheirPrefixedTexts) {
  ScopedDataDir dir;
  // A file where the data folder should be: nothing can be created under it.
  std::filesystem::create_directories(dir.root() / "Tavro");
  {
    std::FILE* f = std::fopen(dir.data().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  auto locked = lock_region(0, 0, Region{1, 2, 3, 4});
  ASSERT_FALSE(locked.ok());
  // rfind with start position 0 can match only at the very beginning, so this tests for a prefix.
  // The rest of the message is left open.
  EXPECT_EQ(locked.error().rfind("salvar região: ", 0), 0u) << locked.error();

  RecordingSink sink;
  auto secs = set_vision_dismiss_secs(sink, 30);
  ASSERT_FALSE(secs.ok());
  EXPECT_EQ(secs.error().rfind("salvar tempo: ", 0), 0u) << secs.error();
  // A failed save must stay silent: listeners would otherwise take over a value that was not
  // stored.
  EXPECT_TRUE(sink.events().empty());

  // A folder in the file's place cannot be removed as a file.
  std::filesystem::remove(dir.data());
  // The inner folder matters: std::filesystem::remove deletes an empty directory without
  // complaint, so only a non-empty one makes clearing fail.
  std::filesystem::create_directories(dir.data() / ".vision-locked-region" / "inner");
  auto cleared = clear_vision_locked();
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error().rfind("limpar região: ", 0), 0u) << cleared.error();
}

// Accepted values are 0 and 3 to 120; 1, 2, 121 and unreadable text become 12. 4294967296 must
// also give 12, since cut to 32 bits it would turn into 0, which is a valid setting.
TEST(DismissFile, ReadsInRangeValuesAndDefaultsTheRest) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"0", 0},   {"2", 12},   {"3", 3},    {"120", 120}, {"121", 12}, {" +45\n", 45},
      {"-5", 12}, {"abc", 12}, {"", 12},    {"1", 12},    {"4294967296", 12},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_dismiss_secs(text), expected) << text;

  ScopedDataDir dir;
  EXPECT_EQ(vision_dismiss_secs(), 12u) << "missing file";
  dir.put(".vision-dismiss", "45");
  EXPECT_EQ(vision_dismiss_secs(), 45u);
}

// Writing doesn't correct the value, reading does. Given 2, the file holds "2" while the event
// carries 12, so listeners get the same number a later read returns.
TEST(DismissFile, SetWritesTheValueAsGivenAndAnnouncesWhatReadsBack) {
  ScopedDataDir dir;
  RecordingSink sink;
  for (auto [given, announced] : {std::pair{2u, 12u}, {0u, 0u}, {500u, 12u}, {30u, 30u}}) {
    sink.clear();
    ASSERT_TRUE(set_vision_dismiss_secs(sink, given).ok());
    EXPECT_EQ(testing::read_file(dir.data() / ".vision-dismiss"), std::to_string(given));
    ASSERT_EQ(sink.events().size(), 1u);
    EXPECT_EQ(sink.events()[0].name, "vision:dismiss-secs");
    EXPECT_EQ(sink.events()[0].payload, Json(announced));
  }
}

TEST(RegionJson, KeysInOrderAndTheDiagnosticForm) {
  VisionResult r{"Hello", "Olá", Region{10, 20, 300, 40}, 1920, 0, false};
  // The comparison is on the serialised text, so a change in key order fails here even though the
  // JSON would mean the same.
  EXPECT_EQ(dump_compact(to_json(r)),
            R"({"original":"Hello","translated":"Olá","region":{"x":10,"y":20,"w":300,"h":40},)"
            R"("monitor_x":1920,"monitor_y":0,"is_stub":false})");
  EXPECT_EQ(describe(Region{10, 20, 300, 40}), "Region { x: 10, y: 20, w: 300, h: 40 }");
  EXPECT_EQ(describe(Region{-5, 0, 0, 0}), "Region { x: -5, y: 0, w: 0, h: 0 }");
}

}  // namespace
}  // namespace tavro::vision
