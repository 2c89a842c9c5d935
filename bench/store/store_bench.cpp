// The store against bare SQLite on a session of one million captions as speech gives them (an
// utterance of 5 to 20 words and its translation, from vocabularies of 20,000 words): the insert
// rate of save_caption against the same SQL through bare prepared statements in this process
// (goal: ratio at most 1.2). Search for common and rare words, prefixes and several words against
// the plain statement that sorts every match by time (goal: well under 150 ms; every result
// must equal the plain statement's), again after the clock went back once, and the session
// list with and without the indexes that answer its subjects. Then a search for a 100 kB page
// of one-letter words against one for its first words alone: the bound on a query keeps the
// difference to reading the page's text. Last, how long opening a file of the previous format
// takes (its upgrade, what the user waits for; goal: at most 10 s per million captions), with no
// other connection open, as in the program, and how long the full-text index it leaves to the
// background then takes to build (no goal).
//
//   store_bench [captions]   (default 1000000)
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_report.hpp"
#include "store/caption_corpus.hpp"
#include "tavro/store/history_store.hpp"
#include "tavro/store/queries.hpp"
#include "tavro/store/writes.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tavro::store::HistoryStore;

using tavro::bench::median;

template <class F>
double time_us(F&& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// The reference: the store's own statements, prepared once on a connection set up like the
// store's, and reused.
struct Bare {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* count = nullptr;
  sqlite3_stmt* search = nullptr;
  std::size_t sink = 0;  // keeps the reads from being optimised away

  explicit Bare(const std::filesystem::path& path) {
    check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), db, "open");
    check(sqlite3_exec(db, "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr), db,
          "pragmas");
    sqlite3_busy_timeout(db, 5000);
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO captures (session_id, kind, original, translated, from_lang, to_lang, "
                             "provider, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                             -1, &insert, nullptr),
          db, "prepare insert");
    check(sqlite3_prepare_v2(db, "UPDATE sessions SET caption_count = caption_count + 1 WHERE id = ?1", -1, &count,
                             nullptr),
          db, "prepare count");
    check(sqlite3_prepare_v2(db,
                             "SELECT id, session_id, kind, original, translated, from_lang, to_lang, provider, "
                             "starred, created_at FROM captures WHERE id IN (SELECT rowid FROM captures_fts "
                             "WHERE captures_fts MATCH ?1) ORDER BY created_at DESC, id DESC LIMIT ?2",
                             -1, &search, nullptr),
          db, "prepare search");
  }
  ~Bare() { close(); }

  void close() {
    sqlite3_finalize(std::exchange(insert, nullptr));
    sqlite3_finalize(std::exchange(count, nullptr));
    sqlite3_finalize(std::exchange(search, nullptr));
    sqlite3_close(std::exchange(db, nullptr));
  }

  // Like the store, the caption and its count in one transaction.
  void save(std::int64_t sid, const std::string& original, const std::string& translated, std::int64_t at) {
    check(sqlite3_exec(db, "SAVEPOINT save_caption", nullptr, nullptr, nullptr), db, "savepoint");
    sqlite3_reset(insert);
    sqlite3_bind_int64(insert, 1, sid);
    sqlite3_bind_text(insert, 2, "audio", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, original.c_str(), static_cast<int>(original.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, translated.c_str(), static_cast<int>(translated.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, "en", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 6, "pt", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 7, "gemini", -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 8, at);
    check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(count);
    sqlite3_bind_int64(count, 1, sid);
    check(sqlite3_step(count), db, "count");
    check(sqlite3_exec(db, "RELEASE save_caption", nullptr, nullptr, nullptr), db, "release");
  }

  // Reads every column of every row, as the store does; answers the ids in order.
  std::vector<std::int64_t> find(const std::string& match, std::int64_t limit) {
    sqlite3_reset(search);
    sqlite3_bind_text(search, 1, match.c_str(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(search, 2, limit);
    std::vector<std::int64_t> ids;
    std::size_t bytes = 0;
    while (sqlite3_step(search) == SQLITE_ROW) {
      ids.push_back(sqlite3_column_int64(search, 0));
      for (int c = 0; c < 10; ++c) {
        if (sqlite3_column_type(search, c) == SQLITE_TEXT)
          bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(search, c)),
                               static_cast<std::size_t>(sqlite3_column_bytes(search, c)))
                       .size();
        else
          bytes += static_cast<std::size_t>(sqlite3_column_int64(search, c) & 1);
      }
    }
    sink += bytes;
    return ids;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t total = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const std::filesystem::path dir(tmpl);
  const auto path = dir / "tavro.db";

  auto opened = tavro::store::open_store(path);
  if (!opened) {
    std::fprintf(stderr, "open_store: %s\n", opened.error().c_str());
    return 1;
  }
  HistoryStore& store = **opened;
  const std::int64_t sid = *tavro::store::open_session(store, 0, "en", "pt");

  tavro::bench::SpokenCorpus corpus(42);
  {
    Bare fill(path);
    auto t0 = Clock::now();
    sqlite3_exec(fill.db, "BEGIN", nullptr, nullptr, nullptr);
    for (std::int64_t i = 0; i < total; ++i) {
      const auto caption = corpus.next(i);
      fill.save(sid, caption.original, caption.translated, i);
      if (i % 100'000 == 99'999) {
        sqlite3_exec(fill.db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
      }
    }
    sqlite3_exec(fill.db, "COMMIT", nullptr, nullptr, nullptr);
    std::printf("filled %lld captions in %.1f s\n", static_cast<long long>(total),
                std::chrono::duration<double>(Clock::now() - t0).count());
  }

  Bare bare(path);
  std::int64_t at = total;

  // Inserts: alternate batches so both sides see the same file and the same index size.
  constexpr int kBatch = 500;
  constexpr int kRounds = 11;
  std::vector<double> store_us, bare_us;
  std::vector<tavro::bench::CaptionPair> texts;
  for (int i = 0; i < kBatch; ++i) texts.push_back(corpus.next(i + 1));
  for (int round = 0; round < kRounds; ++round) {
    store_us.push_back(time_us([&] {
                         for (int i = 0; i < kBatch; ++i) {
                           auto r = tavro::store::save_caption(
                               store, {sid, "audio", texts[i].original, texts[i].translated, "en", "pt", "gemini", at++});
                           if (!r) std::exit(1);
                         }
                       }) /
                       kBatch);
    bare_us.push_back(time_us([&] {
                        for (int i = 0; i < kBatch; ++i) bare.save(sid, texts[i].original, texts[i].translated, at++);
                      }) /
                      kBatch);
  }
  const double ins_store = median(store_us), ins_bare = median(bare_us);
  std::printf("save_caption: store %.1f us/caption (%.0f/s), bare %.1f us (%.0f/s), ratio %.3f\n", ins_store,
              1e6 / ins_store, ins_bare, 1e6 / ins_bare, ins_store / ins_bare);
  using tavro::bench::amount;
  tavro::bench::report("store.save_caption", amount(ins_store, "us"), amount(ins_bare, "us bare SQLite"),
                       ins_store / ins_bare, "<= 1.2", ins_store / ins_bare <= 1.2);

  // Searches with the default limit of the history page, against the statement that sorts
  // every match by time. Every answer must be the reference's, row for row.
  constexpr std::int64_t kLimit = 200;
  auto compare_searches = [&](const char* when) {
    for (const char* query : {"the", "wea", "t", "the weather", "morning coffee", "zanzibar"}) {
      const std::string match = tavro::store::match_query(query);
      std::vector<double> s_us, b_us;
      std::vector<std::int64_t> s_ids, b_ids;
      for (int round = 0; round < 9; ++round) {
        s_us.push_back(time_us([&] {
          auto r = tavro::store::search(store, query, kLimit);
          if (!r) {
            std::fprintf(stderr, "search: %s\n", r.error().c_str());
            std::exit(1);
          }
          s_ids.clear();
          for (const auto& row : *r) s_ids.push_back(row.id);
        }));
        b_us.push_back(time_us([&] { b_ids = bare.find(match, kLimit); }));
      }
      const double s = median(s_us), b = median(b_us);
      std::printf("search%s '%s' (%zu rows): store %.2f ms, full sort %.2f ms, ratio %.4f, results %s\n", when,
                  query, s_ids.size(), s / 1000, b / 1000, s / b, s_ids == b_ids ? "equal" : "DIFFER");
      if (s_ids != b_ids) std::exit(1);
      const std::string q = query;
      if (*when == '\0' && (q == "the" || q == "zanzibar"))
        tavro::bench::report(q == "the" ? "store.search_common" : "store.search_rare", amount(s, "us"),
                             amount(b, "us full sort"), s / b, "<= 1.2", s / b <= 1.2);
    }
  };
  compare_searches("");

  // The session list, with and without the indexes that answer its subjects. They stay dropped
  // until the upgrade below builds them again with the store's own statements.
  auto time_sessions = [](HistoryStore& on) {
    std::vector<double> us;
    for (int round = 0; round < 9; ++round) us.push_back(time_us([&] {
        auto r = tavro::store::list_sessions(on, 50, 0);
        if (!r || r->empty()) std::exit(1);
      }));
    return median(us);
  };
  const double sessions_with = time_sessions(store);
  check(sqlite3_exec(bare.db, "DROP INDEX idx_captures_subject; DROP INDEX idx_captures_longest", nullptr, nullptr,
                     nullptr),
        bare.db, "drop subject indexes");
  const double sessions_without = time_sessions(store);
  std::printf("list_sessions (one session of %lld captions): %.2f ms, without its indexes %.2f ms, ratio %.4f\n",
              static_cast<long long>(total), sessions_with / 1000, sessions_without / 1000,
              sessions_with / sessions_without);

  // A pasted page of one-letter words, each a prefix of many terms: the store reads only the
  // first words of it, so it costs about what a short query of the same words does.
  {
    std::string page;
    for (int i = 0; i < 50'000; ++i) page += static_cast<char>('a' + i % 26), page += ' ';
    const std::string bounded = page.substr(0, 2 * tavro::store::kMaxSearchWords);
    std::vector<double> page_us, short_us;
    for (int round = 0; round < 5; ++round) {
      page_us.push_back(time_us([&] {
        if (!tavro::store::search(store, page, kLimit)) std::exit(1);
      }));
      short_us.push_back(time_us([&] {
        if (!tavro::store::search(store, bounded, kLimit)) std::exit(1);
      }));
    }
    const double p = median(page_us), q = median(short_us);
    std::printf("search of %zu bytes of prefixes: %.0f us, its first %zu words alone %.0f us, ratio %.3f\n",
                page.size(), p, tavro::store::kMaxSearchWords, q, p / q);
    tavro::bench::report("store.search_pasted_page", amount(p, "us"), amount(q, "us first words"), p / q,
                         "<= 1.2", p / q <= 1.2);
  }

  // A caption written with the clock set back: the newest matches by id are no longer the
  // newest by time, and search must notice it and sort every match.
  if (!tavro::store::save_caption(store, {sid, "audio", "the weather after the clock went back",
                                          "a tradução", "en", "pt", "gemini", at - 500000}))
    std::exit(1);
  compare_searches(" after a clock change");

  // Opening a file of the previous format upgrades it in place (goal: at most 10 s per million
  // captions), and the session list is as quick again on the indexes the upgrade built.
  {
    opened->reset();
    check(sqlite3_exec(bare.db,
                       "BEGIN; DROP TABLE captures_fts; CREATE VIRTUAL TABLE captures_fts USING fts5("
                       "original, translated, content='captures', content_rowid='id'); "
                       "INSERT INTO captures_fts(captures_fts) VALUES ('rebuild'); "
                       "PRAGMA user_version = 2; COMMIT",
                       nullptr, nullptr, nullptr),
          bare.db, "back to the previous format");
    // A file of the previous format never held this format's larger index: without the space
    // its removal left, the upgrade writes its index where a real file's would go. The program
    // holds no other connection to the file while it upgrades it.
    check(sqlite3_exec(bare.db, "VACUUM", nullptr, nullptr, nullptr), bare.db, "vacuum");
    bare.close();
    std::shared_ptr<HistoryStore> again;
    const double us = time_us([&] {
      auto r = tavro::store::open_store(path);
      if (!r) {
        std::fprintf(stderr, "open_store: %s\n", r.error().c_str());
        std::exit(1);
      }
      again = *r;
    });
    const double per_million = us / 1e6 * (1e6 / static_cast<double>(at));
    std::printf("opening a file of the previous format with %lld captions: %.1f s (%.1f s per million)\n",
                static_cast<long long>(at), us / 1e6, per_million);
    tavro::bench::report("store.upgrade_per_million", amount(per_million, "s"), "-", 0.0, "<= 10 s", per_million <= 10);
    // The new full-text index, built after opening in short steps while the old one answers.
    const double build_us = time_us([&] { again->wait_for_background(); });
    const double build_per_million = build_us / 1e6 * (1e6 / static_cast<double>(at));
    std::printf("building the new full-text index after opening: %.1f s (%.1f s per million)\n", build_us / 1e6,
                build_per_million);
    tavro::bench::report("store.index_build_per_million", amount(build_per_million, "s"), "-", 0.0, "-", true);
    const double rebuilt = time_sessions(*again);
    std::printf("list_sessions after the upgrade: %.2f ms (before %.2f ms)\n", rebuilt / 1000, sessions_with / 1000);
  }

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
