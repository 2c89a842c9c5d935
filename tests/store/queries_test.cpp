/*
 * Checks the read side of the history store: how a session gets its subject, how lists are ordered
 * and paged, and how typed text becomes a full-text query. The fixture tests start from a fresh
 * database, write rows through the fixture's helpers and read them back through the same store.
 * Times are small and mostly distinct, so an expected order can be read off the setup. One test
 * goes behind the store with a raw connection to plant a row the helpers cannot write.
 */
#include <string>
#include <vector>

#include "store_fixture.hpp"
#include "tavro/store/queries.hpp"

namespace tavro::store {
namespace {

using testing::RawDb;
using testing::StoreTest;

TEST(ShortenSubject, Cases) {
  const std::string s64 = std::string(30, 'a') + " " + std::string(33, 'b');  // 64 characters
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // White space at the ends is trimmed, and input with nothing left gives no subject rather than
  // an empty string. In the 65-character case the last usable blank is at index 48: the cut leaves
  // 40 letters and " end,.;:", whose trailing marks go before the ellipsis is added. Without a
  // blank to cut at, 64 characters stay and the ellipsis comes on top of them.
  const std::vector<Case> cases = {
      {"  short\tand\n\nplain  ", "short and plain"},
      {" \t\n ", std::nullopt},
      {"", std::nullopt},
      {s64, s64},
      // 65 characters with blanks: cut before the last blank of the first 64, punctuation gone.
      {std::string(40, 'a') + " end,.;: " + std::string(16, 'c'), std::string(40, 'a') + " end…"},
      {std::string(70, 'x'), std::string(64, 'x') + "…"},
      // Characters, not bytes: 70 two-byte letters keep 64 of them.
      {[] { std::string s; for (int i = 0; i < 70; ++i) s += "é"; return s; }(),
       [] { std::string s; for (int i = 0; i < 64; ++i) s += "é"; return s + "…"; }()},
  };
  for (const auto& c : cases) EXPECT_EQ(shorten_subject(c.in), c.out) << c.in;
}

TEST_F(StoreTest, SessionListShowsOnlySessionsWithCaptionsAndPicksTheirSubject) {
  // The earliest translation with at least 40 characters after trimming wins: "b" has 42 and "c"
  // has 68, so "b" is taken although "c" is longer.
  auto first_long = session(100);
  const std::string longest = "this is the very longest translation of them all, by far the longest";
  caption(first_long, "a", "short one", 1);
  caption(first_long, "b", "   a translation of at least forty characters   ", 2);
  caption(first_long, "c", longest, 3);
  // Neither translation reaches 40 characters, so the longer one is used, 12 characters against 4,
  // with its tab turned into a blank.
  auto only_short = session(200);
  caption(only_short, "a", "tiny", 1);
  caption(only_short, "b", "a bit\tlonger", 2);
  auto blank = session(300);
  caption(blank, "a", "", 1);
  session(400);                                  // nothing said: hidden
  auto loose = session(500);
  caption(std::nullopt, "x", "loose", 1);        // saved without it: hidden
  (void)loose;

  auto rows = list_sessions(store(), 100, 0);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].id, blank);
  EXPECT_EQ((*rows)[0].assunto, std::nullopt);
  EXPECT_EQ((*rows)[1].assunto, "a bit longer");
  EXPECT_EQ((*rows)[2].assunto, "a translation of at least forty characters");
  EXPECT_EQ((*rows)[2].caption_count, 3);

  // The offset counts listed sessions alone: with 500 and 400 hidden the list is 300, 200, 100, so
  // skipping one lands on 200.
  auto page = list_sessions(store(), 1, 1);
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ((*page)[0].id, only_short);
  EXPECT_EQ(to_json((*page)[0]).dump(),
            R"({"id":)" + std::to_string(only_short) +
                R"(,"started_at":200,"ended_at":null,"source_app":null,"from_lang":"en","to_lang":"pt",)"
                R"("caption_count":2,"has_summary":false,"assunto":"a bit longer"})");

  // Sessions begun in the same millisecond come newest first, paged without a repeat or a gap.
  auto twin_a = session(600);
  caption(twin_a, "a", "twin", 1);
  auto twin_b = session(600);
  caption(twin_b, "a", "twin", 1);
  std::vector<std::int64_t> paged;
  // The twins are the newest sessions, so offsets 0 and 1 cover just them. If the start time were
  // the sole sort key, their order could differ between the two calls and one id could come up
  // twice.
  for (std::int64_t off = 0; off < 2; ++off) {
    auto one = list_sessions(store(), 1, off);
    ASSERT_TRUE(one.ok() && one->size() == 1u);
    paged.push_back((*one)[0].id);
  }
  EXPECT_EQ(paged, (std::vector<std::int64_t>{std::max(twin_a, twin_b), std::min(twin_a, twin_b)}));
}

TEST_F(StoreTest, ListsOrderAndLimit) {
  // Odd numbers are audio and even ones vision, so audio from newest to oldest is o5, o3, o1 and
  // the limit of 2 drops o1.
  for (int i = 1; i <= 5; ++i) caption(std::nullopt, "o" + std::to_string(i), "t", i * 10, i % 2 ? "audio" : "vision");
  auto audio = list_kind(store(), "audio", 2);
  ASSERT_TRUE(audio.ok());
  ASSERT_EQ(audio->size(), 2u);
  EXPECT_EQ((*audio)[0].original, "o5");
  EXPECT_EQ((*audio)[1].original, "o3");
  auto all = list_kind(store(), "vision", -1);  // negative: no limit
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 2u);
  EXPECT_EQ(to_json((*all)[0]).dump(),
            R"({"id":4,"session_id":null,"kind":"vision","original":"o4","translated":"t","from_lang":"en",)"
            R"("to_lang":"pt","provider":"tavro-cloud","starred":false,"created_at":40})");
}

TEST_F(StoreTest, SearchMatchesEveryWordAsAPrefixInEitherText) {
  caption(std::nullopt, "the quick brown fox", "a raposa marrom", 10);
  caption(std::nullopt, "quick thinking", "pensamento rápido", 20);
  caption(std::nullopt, "slow fox", "raposa lenta", 30);
  auto ids = [&](std::string_view q, std::int64_t limit = 200) {
    auto r = search(store(), q, limit);
    EXPECT_TRUE(r.ok()) << q << ": " << r.error();
    std::vector<std::int64_t> out;
    if (r) for (const auto& c : *r) out.push_back(c.created_at);
    return out;
  };
  EXPECT_EQ(ids("qui"), (std::vector<std::int64_t>{20, 10}));
  // Words may match in different texts, "fox" in the original and "raposa" in the translation, but
  // within one row: "quick" and "lenta" never share a row, so the next query finds nothing.
  EXPECT_EQ(ids("fox raposa"), (std::vector<std::int64_t>{30, 10}));
  EXPECT_EQ(ids("quick  \t lenta"), std::vector<std::int64_t>{});
  EXPECT_EQ(ids(" \n "), (std::vector<std::int64_t>{30, 20, 10}));
  EXPECT_EQ(ids("\t fox raposa \n "), (std::vector<std::int64_t>{30, 10}));
  EXPECT_EQ(ids("", 1), (std::vector<std::int64_t>{30}));
  EXPECT_EQ(ids("rapido"), (std::vector<std::int64_t>{20}));  // diacritics folded by the tokenizer
}

// A search reuses its compiled statements: none is compiled again because its values changed.
TEST_F(StoreTest, SearchStatementsAreNotCompiledAgainForNewValues) {
  for (int i = 0; i < 300; ++i) caption(std::nullopt, "caption " + std::to_string(i), "legenda", i);
  caption(std::nullopt, "a clock set back", "relógio", 5);  // newer by id than the page's rows
  // The queries cover a prefix, two words, no hit, no words and a hit in the translation. Limits
  // of 10 and 200 lie below the 301 captions, 20,000 above.
  for (const char* q : {"cap", "caption 1", "zzz", "", "leg"}) {
    for (std::int64_t limit : {10, 200, 20'000}) ASSERT_TRUE(search(store(), q, limit).ok()) << q;
  }
  // SQLite keeps the counter on the statement itself, so this walk covers the statements still
  // prepared on the store's connection; one already finalized is not counted.
  const int compiled_again = store().locked([](sqlite3* db) {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
      // The full-text module's own statements (they name the schema) are not the store's.
      if (std::string_view(sqlite3_sql(s)).find("'main'") != std::string_view::npos) continue;
      if (int k = sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0)) {
        n += k;
        ADD_FAILURE() << k << " times: " << sqlite3_sql(s);
      }
    }
    return n;
  });
  EXPECT_EQ(compiled_again, 0);
}

// Whatever the user types is searched as text: no FTS5 operator, column filter or quote can
// change the query, and none of them is an error.
TEST_F(StoreTest, SearchTreatsQuerySyntaxAsText) {
  // Several queries below would hit these rows if read as syntax: "hello OR nothing" would find
  // 20, and "translated:x" would find 30.
  caption(std::nullopt, "NEAR and OR", "perto", 10);
  caption(std::nullopt, "hello world", "olá mundo", 20);
  caption(std::nullopt, "original: said \"hi\"", "x^y", 30);
  caption(std::nullopt, "minus-sign", "menos", 40);
  struct Case {
    const char* query;
    std::vector<std::int64_t> hits;
  };
  // A lone mark such as "-" still counts as a word, so it finds nothing instead of listing
  // everything as a blank query does. A mark attached to a word drops out: "-world" finds "world".
  const std::vector<Case> cases = {
      {"NEAR(hello world)", {}},
      {"NEAR and", {10}},
      {"hello OR nothing", {}},
      {"hello AND NOT world", {}},
      {"original:hello", {}},
      {"translated:x", {}},
      {"{original translated}:hello", {}},
      {"hello -world", {20}},
      {"-", {}},
      {"^hello", {20}},
      {"x^y", {30}},
      {"*", {}},
      {"hel*", {20}},
      {"\"", {}},
      {"\"hi\"", {30}},
      {"said\"", {30}},
      {"\"hello world\"", {20}},
      {"( ) : + ' ;", {}},
      {"minus-sign", {40}},
  };
  for (const auto& c : cases) {
    auto r = search(store(), c.query, 200);
    ASSERT_TRUE(r.ok()) << c.query << ": " << r.error();
    std::vector<std::int64_t> got;
    for (const auto& row : *r) got.push_back(row.created_at);
    EXPECT_EQ(got, c.hits) << c.query << " -> " << match_query(c.query);
  }
  // Each word is quoted with its own quotes doubled, and the star stands outside the quotes, where
  // FTS5 reads it as a prefix mark.
  EXPECT_EQ(match_query(" say \"hi\"\tNEAR "), R"("say"* """hi"""* "NEAR"*)");
}

// A NUL is any other separator, not an error; a query of any length asks for a bounded
// amount of work: its first kMaxSearchWords words, within its first kMaxSearchChars characters.
TEST_F(StoreTest, SearchSeparatesWordsAtNulAndBoundsLongQueries) {
  caption(std::nullopt, "hello world", "olá mundo", 20);
  caption(std::nullopt, "other", "outro", 30);
  auto hits = [&](std::string_view q) {
    auto r = search(store(), q, 200);
    EXPECT_TRUE(r.ok()) << r.error();
    std::vector<std::int64_t> out;
    if (r) for (const auto& c : *r) out.push_back(c.created_at);
    return out;
  };
  using namespace std::string_view_literals;
  EXPECT_EQ(hits("hello\0world"sv), std::vector<std::int64_t>{20});
  EXPECT_EQ(hits("\0hel\0"sv), std::vector<std::int64_t>{20});
  EXPECT_EQ(hits("\0"sv), (std::vector<std::int64_t>{30, 20}));

  // A matching prefix fills the word bound. The extra word is in no caption, so searching it too
  // would empty the result.
  std::string many;
  for (std::size_t i = 0; i < kMaxSearchWords; ++i) many += "hel ";
  EXPECT_EQ(hits(many + "nothing"), std::vector<std::int64_t>{20});  // the word past the bound is left out
  std::string prefixes;
  for (int i = 0; i < 50'000; ++i) prefixes += "o ";
  EXPECT_EQ(hits(prefixes), (std::vector<std::int64_t>{30, 20}));
  EXPECT_EQ(match_query(prefixes), [] {
    std::string m;
    for (std::size_t i = 0; i < kMaxSearchWords; ++i) m += i ? " \"o\"*" : "\"o\"*";
    return m;
  }());
  // Characters are counted as code points, and a cut never splits one.
  EXPECT_EQ(match_query(std::string(3 * kMaxSearchChars, 'a')), "\"" + std::string(kMaxSearchChars, 'a') + "\"*");
  std::string accents;
  for (std::size_t i = 0; i < kMaxSearchChars + 10; ++i) accents += "é";
  // Each é takes two bytes, and the two quotes and the star add three. A cut counted in bytes
  // would give kMaxSearchChars + 3.
  EXPECT_EQ(match_query(accents).size(), 2 * kMaxSearchChars + 3);
}

TEST_F(StoreTest, RowThatCannotBeReadFailsTheWholeListNamingTheColumn) {
  caption(std::nullopt, "fine", "ok", 10);
  // The raw connection is needed because the caption helper takes the time as an integer. One
  // unreadable row must fail the read, not be skipped while the good row is returned.
  RawDb(path()).exec("INSERT INTO captures (kind, original, translated, created_at) VALUES ('audio', 'bad', 'row', 'soon')");
  auto r = search(store(), "", 10);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("created_at"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("text"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace tavro::store
