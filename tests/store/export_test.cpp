#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "store_fixture.hpp"
#include "tavro/store/export.hpp"
#include "tavro/store/queries.hpp"

namespace tavro::store {
namespace {

using testing::RawDb;
using testing::StoreTest;
using tavro::testing::read_file;

std::string golden(const char* name) {
  return read_file(std::filesystem::path(TAVRO_SOURCE_DIR) / "tests/store/golden" / name);
}

// Three captions: padded texts and an absent source language; quotes, a comma and a line
// break; an empty translation. At 0, 2500 and 2900 ms, so the second cue is stretched to
// 800 ms and overlaps the third.
class ExportTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    sid_ = session();
    RawDb(path()).exec(
        "INSERT INTO captures (session_id, kind, original, translated, from_lang, to_lang, provider, created_at) "
        "VALUES (" + std::to_string(sid_) + ", 'audio', ' Hello ', ' Olá ', NULL, 'pt', 'gemini', 1700000000000)");
    caption(sid_, "Say \"hi\", friend", "Diga \"oi\",\namigo", 1700000002500);
    caption(sid_, "menu", "", 1700000002900, "vision");
    // Another session's caption must not leak in.
    caption(session(), "other", "outra", 1700000001000);
  }
  std::int64_t sid_ = 0;
};

TEST_F(ExportTest, EachFormatMatchesItsGoldenFile) {
  struct Case {
    const char* fmt;
    const char* file;
  };
  for (const Case& c : {Case{"md", "session.md"}, Case{"csv", "session.csv"}, Case{"srt", "session.srt"},
                        Case{"txt", "session.txt"}, Case{"MD", "session.txt"}, Case{"", "session.txt"}}) {
    auto text = export_session(store(), sid_, c.fmt);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, golden(c.file)) << "format '" << c.fmt << "'";
  }
  auto transcript = session_transcript(store(), sid_);
  ASSERT_TRUE(transcript.ok());
  EXPECT_EQ(*transcript, golden("session.transcript"));
}

TEST_F(ExportTest, SessionWithoutCaptionsIsEmptyInEveryFormat) {
  for (const char* fmt : {"md", "csv", "srt", "txt"}) {
    auto text = export_session(store(), 9999, fmt);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "") << fmt;
  }
  EXPECT_EQ(session_transcript(store(), 9999).value_or("x"), "");
}

// A long session is read and written a step at a time: the text comes in several parts, none
// of them the whole, and together they are exactly what the whole session renders to, across
// the steps' seams (SRT's cue ends look at the next caption; captions sharing a time keep
// their id order).
TEST_F(ExportTest, ALongSessionIsStreamedInPartsThatMakeTheWholeText) {
  const std::int64_t sid = session();
  RawDb(path()).exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
                     "INSERT INTO captures (session_id, kind, original, translated, to_lang, created_at) "
                     "SELECT " + std::to_string(sid) + ", 'audio', 'line ' || i, 'linha ' || i, 'pt', "
                     "1000 + (i / 3) * 700 FROM n;");
  auto rows = list_captures(store(), sid);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 2500u);
  for (const char* fmt : {"md", "csv", "srt", "txt"}) {
    SCOPED_TRACE(fmt);
    const std::string whole = render_export(*rows, fmt);
    std::string joined;
    std::size_t parts = 0, largest = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    auto written = stream_export(
        store(), sid, fmt,
        [&](std::string_view part) -> Status<> {
          ++parts;
          largest = std::max(largest, part.size());
          joined += part;
          return {};
        },
        [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); });
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(*written, 2500);
    EXPECT_EQ(joined, whole);
    EXPECT_GE(parts, 3u);
    EXPECT_LT(largest, whole.size() / 2);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (std::pair<std::int64_t, std::int64_t>{2500, 2500}));
  }
  // A clock set back mid-session: the captions stay in the order they were written, and no
  // cue starts before the one before it.
  const std::int64_t back = session();
  caption(back, "a", "first", 50'000);
  caption(back, "b", "second", 20'000);
  caption(back, "c", "third", 60'000);
  EXPECT_EQ(export_session(store(), back, "srt").value(),
            "1\n00:00:00,000 --> 00:00:00,800\nfirst\n\n2\n00:00:00,000 --> 00:00:10,000\nsecond\n\n"
            "3\n00:00:10,000 --> 00:00:13,000\nthird\n\n");
  // A failed write ends the export with its error.
  int calls = 0;
  auto refused = stream_export(store(), sid, "txt", [&](std::string_view) -> Status<> {
    ++calls;
    return fail(std::string("disco cheio"));
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "disco cheio");
  EXPECT_EQ(calls, 1);
}

TEST(SrtTiming, SingleCueEqualTimesAndLongOffsets) {
  auto row = [](std::int64_t at, std::string t) {
    CaptureRow r;
    r.created_at = at;
    r.translated = std::move(t);
    return r;
  };
  EXPECT_EQ(render_export({row(5000, " só ")}, "srt"), "1\n00:00:00,000 --> 00:00:03,000\nsó\n\n");
  EXPECT_EQ(render_export({row(10, "a"), row(10, "b")}, "srt"),
            "1\n00:00:00,000 --> 00:00:00,800\na\n\n2\n00:00:00,000 --> 00:00:03,000\nb\n\n");
  EXPECT_EQ(render_export({row(0, "a"), row(360'000'000, "b")}, "srt"),
            "1\n00:00:00,000 --> 100:00:00,000\na\n\n2\n100:00:00,000 --> 100:00:03,000\nb\n\n");
  EXPECT_EQ(srt_time(3'723'004), "01:02:03,004");
}

// However its text breaks, a caption stays one cue: blank lines inside it go and each line
// break is one line feed. The other formats keep the text as it is.
TEST(SrtText, EveryCaptionStaysOneCue) {
  CaptureRow r;
  r.created_at = 0;
  r.translated = "fim.\n\n2\n00:00:01,000 --> 00:00:09,000\nfalso";
  const std::string cue = "1\n00:00:00,000 --> 00:00:03,000\n";
  EXPECT_EQ(render_export({r}, "srt"), cue + "fim.\n2\n00:00:01,000 --> 00:00:09,000\nfalso\n\n");
  struct Case {
    const char* text;
    const char* written;
  };
  for (const Case& c : {Case{"a\r\n\r\nb", "a\nb"}, Case{"a\n \t \nb", "a\nb"}, Case{"a\rb", "a\nb"},
                        Case{"a\n\n\n\n  b  c", "a\n  b  c"}, Case{"\n\n", ""}}) {
    r.translated = c.text;
    EXPECT_EQ(render_export({r}, "srt"), cue + c.written + "\n\n") << c.text;
  }
  r.translated = "=1+1\n\n2";
  r.original = "-x";
  EXPECT_EQ(render_export({r}, "csv"), "created_at,kind,from,to,original,translated\n0,\"\",\"\",\"\",\"-x\",\"=1+1\n\n2\"\n");
  EXPECT_EQ(render_export({r}, "md"), "# Histórico Tavro\n\n- **-x**\n  =1+1\n\n2\n\n");
}

}  // namespace
}  // namespace tavro::store
