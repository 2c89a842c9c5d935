// Search answers the newest matches by time. It may find them the quick way, by capture id,
// only where id order is time order; these tests hold it to the plain statement that sorts
// every match by time (ties going to the newer id) on files whose times go backwards.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "store_fixture.hpp"
#include "tavro/store/queries.hpp"

namespace tavro::store {
namespace {

using testing::RawDb;
using testing::StoreTest;
using Ids = std::vector<std::int64_t>;

// Ids as the given statement orders the matches of `query` (?1 the match text, ?2 the limit).
Ids reference(RawDb& db, const char* statement, std::string_view query, std::int64_t limit) {
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.get(), statement, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db.get());
  const std::string match = match_query(query);
  sqlite3_bind_text(s, 1, match.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(s, 2, limit);
  Ids out;
  while (sqlite3_step(s) == SQLITE_ROW) out.push_back(sqlite3_column_int64(s, 0));
  sqlite3_finalize(s);
  return out;
}

constexpr const char* kByTime =
    "SELECT id FROM captures WHERE id IN (SELECT rowid FROM captures_fts WHERE captures_fts MATCH ?1) "
    "ORDER BY created_at DESC, id DESC LIMIT ?2";
// What trusting id order alone would answer.
constexpr const char* kById =
    "SELECT id FROM captures WHERE id IN (SELECT rowid FROM captures_fts WHERE captures_fts MATCH ?1 "
    "ORDER BY rowid DESC LIMIT ?2) ORDER BY created_at DESC, id DESC";

class SearchOrderTest : public StoreTest {
 protected:
  // Captions of a few words each, some in quotes or with accents, of both kinds, in and out
  // of a session; every ninth shares its time with the one before.
  void write(int count, std::int64_t& at) {
    if (!session_) session_ = session();
    static const char* const kWords[] = {"the", "then", "apple", "apricot", "banana", "band",
                                         "cherry", "\"hi\"", "zebra", "maçã"};
    for (int i = 0; i < count; ++i) {
      std::string original = kWords[rng_() % std::size(kWords)];
      for (int w = 1; w < 4; ++w) original += std::string(" ") + kWords[rng_() % std::size(kWords)];
      const std::string translated = kWords[rng_() % std::size(kWords)];
      if (i % 9 != 0) at += 10;
      caption(i % 5 ? std::optional(session_) : std::nullopt, original, translated, at,
              i % 3 ? "audio" : "vision");
    }
  }

  // Every query of the table at every limit answers what the plain statement answers; and,
  // where times go backwards, trusting id order alone would have answered otherwise somewhere.
  void expect_same_as_plain_statement(const std::string& when, bool ids_out_of_time_order) {
    static const char* const kQueries[] = {"the",        "th",     "t",      "apple",   "ap",
                                           "apple band", "ban the", "\"hi\"", "hi",     "zebra then",
                                           "maca",       "MAÇÃ",    "nothing", "a b c", "cherry apricot banana"};
    RawDb db(path());
    int differ_by_id = 0;
    for (const char* query : kQueries) {
      for (std::int64_t limit : {0, 1, 7, 40, 200, -1}) {
        auto got = search(store(), query, limit);
        ASSERT_TRUE(got.ok()) << got.error();
        Ids ids;
        for (const auto& row : *got) ids.push_back(row.id);
        const Ids want = reference(db, kByTime, query, limit);
        EXPECT_EQ(ids, want) << when << ": '" << query << "' limit " << limit;
        if (reference(db, kById, query, limit) != want) ++differ_by_id;
      }
    }
    if (ids_out_of_time_order) {
      EXPECT_GT(differ_by_id, 0) << when;
    }
  }

  std::mt19937 rng_{7};
  std::int64_t session_ = 0;
};

TEST_F(SearchOrderTest, NewestMatchesByTimeWhateverTheClockDid) {
  std::int64_t at = 1'000'000;
  write(400, at);
  expect_same_as_plain_statement("times in order", false);

  at -= 2000;  // the clock is set back: the next captions sort among older ones
  write(150, at);
  expect_same_as_plain_statement("after the clock went back", true);

  std::int64_t far_back = 5;
  write(1, far_back);  // the newest caption is the oldest by time
  expect_same_as_plain_statement("newest caption far behind", true);

  at += 10'000;  // the clock has passed every earlier time again
  write(300, at);
  expect_same_as_plain_statement("after the clock caught up", false);

  // A time rewritten behind the store's back, the only way the newest page by id can hide
  // an older capture that is newer by time.
  RawDb(path()).exec("UPDATE captures SET created_at = 9000000 WHERE id = 3");
  expect_same_as_plain_statement("an old capture moved forward", true);
}

// Sessions' subjects come from indexes; they must be what reading every caption gives, with
// the earliest long translation by time even where it was written last.
TEST_F(StoreTest, SessionSubjectsAreTheEarliestLongOrElseTheLongestTranslation) {
  std::mt19937 rng(11);
  for (int s = 0; s < 12; ++s) {
    auto sid = session(1000 + s);
    std::vector<int> lengths;
    for (int len = 5 + s; len < 70; len += 7) lengths.push_back(len);  // distinct per session
    std::shuffle(lengths.begin(), lengths.end(), rng);
    std::vector<std::int64_t> times;
    for (std::size_t i = 0; i < lengths.size(); ++i) times.push_back(static_cast<std::int64_t>(i) * 100 + s);
    std::shuffle(times.begin(), times.end(), rng);  // written out of time order
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      const std::string text = "  " + std::string(static_cast<std::size_t>(lengths[i]), 'a' + s) + " ";
      if (s % 4 == 3 && lengths[i] >= 40) continue;  // some sessions hold only short ones
      caption(sid, "o", text, times[i]);
    }
  }
  auto rows = list_sessions(store(), 100, 0);
  ASSERT_TRUE(rows.ok()) << rows.error();

  RawDb db(path());
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(),
                               "SELECT COALESCE("
                               "(SELECT c.translated FROM captures c NOT INDEXED WHERE c.session_id = s.id "
                               "AND length(trim(c.translated)) >= 40 ORDER BY c.created_at ASC LIMIT 1), "
                               "(SELECT c.translated FROM captures c NOT INDEXED WHERE c.session_id = s.id "
                               "ORDER BY length(c.translated) DESC LIMIT 1)) "
                               "FROM sessions s WHERE s.caption_count > 0 ORDER BY s.started_at DESC",
                               -1, &s, nullptr),
            SQLITE_OK);
  std::vector<std::optional<std::string>> want;
  while (sqlite3_step(s) == SQLITE_ROW)
    want.push_back(shorten_subject(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))));
  sqlite3_finalize(s);
  ASSERT_EQ(rows->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ((*rows)[i].assunto, want[i]) << "session " << i;
}

}  // namespace
}  // namespace tavro::store
