// Text columns holding bytes that are not UTF-8, as another tool or a damaged file can leave
// them: every reader answers, with the bad bytes of that one row repaired and the rest as stored.
#include <functional>
#include <string>

#include "store_fixture.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/store/export.hpp"
#include "tavro/store/queries.hpp"

namespace tavro::store {
namespace {

using testing::RawDb;
using testing::StoreTest;

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The text of every reader over one session, as one string per reader.
struct Reader {
  const char* name;
  std::function<Result<std::string>(HistoryStore&, std::int64_t session)> read;
};

std::string originals(const Result<std::vector<CaptureRow>>& rows) {
  std::string out;
  for (const auto& r : *rows) out += r.original + "|" + r.translated + "\n";
  return out;
}

template <class F>
std::function<Result<std::string>(HistoryStore&, std::int64_t)> rows_of(F list) {
  return [list](HistoryStore& s, std::int64_t sid) -> Result<std::string> {
    auto rows = list(s, sid);
    if (!rows) return fail(rows.error());
    return originals(rows);
  };
}

std::function<Result<std::string>(HistoryStore&, std::int64_t)> export_as(const char* fmt) {
  return [fmt](HistoryStore& s, std::int64_t sid) { return export_session(s, sid, fmt); };
}

TEST_F(StoreTest, ACaptionThatIsNotUtf8CostsOnlyItsOwnBadBytes) {
  const std::vector<Reader> readers = {
      {"list_captures", rows_of([](HistoryStore& s, std::int64_t sid) { return list_captures(s, sid); })},
      {"list_kind", rows_of([](HistoryStore& s, std::int64_t) { return list_kind(s, "audio", 50); })},
      {"blank search", rows_of([](HistoryStore& s, std::int64_t) { return search(s, "", 50); })},
      {"matching search", rows_of([](HistoryStore& s, std::int64_t) { return search(s, "tail", 50); })},
      {"export md", export_as("md")},
      {"export csv", export_as("csv")},
      {"export srt", export_as("srt")},
      {"export txt", export_as("txt")},
      {"transcript", [](HistoryStore& s, std::int64_t sid) { return session_transcript(s, sid); }},
      {"sessions", [](HistoryStore& s, std::int64_t) -> Result<std::string> {
         auto rows = list_sessions(s, 10, 0);
         if (!rows) return fail(rows.error());
         std::string out;
         for (const auto& r : *rows) out += r.assunto.value_or("") + "\n";
         return out;
       }}};
  // Stored as TEXT (not as a blob): bytes FF FE, a lone lead byte, an encoded surrogate.
  for (const char* bad_hex : {"FFFE", "C3", "EDA080"}) {
    SCOPED_TRACE(bad_hex);
    const std::int64_t sid = session();
    caption(sid, "good morning tail", "good morning", 100);
    RawDb(path()).exec(
        "INSERT INTO captures (session_id, kind, original, translated, created_at) VALUES (" + std::to_string(sid) +
        ", 'audio', 'the longest caption word ' || CAST(X'" + bad_hex + "' AS TEXT) || ' tail', "
        "'word ' || CAST(X'" + bad_hex + "' AS TEXT) || ' tail', 200)");
    ASSERT_EQ(RawDb(path()).scalar("SELECT typeof(original) FROM captures WHERE created_at = 200"), "text");

    for (const auto& reader : readers) {
      SCOPED_TRACE(reader.name);
      auto text = reader.read(store(), sid);
      ASSERT_TRUE(text.ok()) << text.error();
      EXPECT_TRUE(is_valid_utf8(*text));
      // The session list shows one subject, whichever caption it picks.
      if (std::string(reader.name) != "sessions") {
        EXPECT_NE(text->find("good morning"), std::string::npos) << *text;
        EXPECT_NE(text->find(std::string("word ") + kReplacement), std::string::npos) << *text;
        EXPECT_NE(text->find(kReplacement + std::string(" tail")), std::string::npos) << *text;
      }
    }
    RawDb(path()).exec("DELETE FROM captures");
  }
}

}  // namespace
}  // namespace tavro::store
