/*
 * Fills a store file with synthetic sessions and captions for the benchmarks, straight through
 * SQLite. The store code creates the schema first, then a second connection inserts each session
 * row followed by its captions, which carry the new session's id. The caching variant runs the
 * same filling once per size into a folder and copies the result from then on. Both report failure
 * as a non-empty text, so an empty one means success.
 */
#include "history_fill.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <random>

#include "store/caption_corpus.hpp"
#include "tavro/store/history_store.hpp"

namespace tavro::bench {
namespace {

// At 3 s per caption, a session stays within its four-hour slot up to 4,800 captions.
constexpr std::int64_t kSessionEveryMs = 4 * 3600 * 1000;
constexpr std::int64_t kCaptionEveryMs = 3000;

struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close(db); }
  std::string error() const { return sqlite3_errmsg(db); }
};

struct Stmt {
  sqlite3_stmt* st = nullptr;
  ~Stmt() { sqlite3_finalize(st); }
};

}  // namespace

std::string fill_history(const std::filesystem::path& path, std::int64_t captions, std::int64_t per_session,
                         std::int64_t now_ms) {
  // The store makes the file in its current format; the rows go in through one connection
  // in large transactions, which is all that sets the filling apart from the program's writes.
  {
    auto opened = store::open_store(path);
    if (!opened) return "open_store: " + opened.error();
  }
  // Declared before the statements so that it is destroyed after them: sqlite3_close refuses a
  // connection that still has unfinalised statements.
  Db d;
  if (sqlite3_open(path.c_str(), &d.db) != SQLITE_OK) return "open: " + d.error();
  Stmt session, caption;
  if (sqlite3_prepare_v2(d.db,
                         "INSERT INTO sessions (started_at, ended_at, from_lang, to_lang, caption_count) "
                         "VALUES (?1, ?2, 'en', 'pt', ?3)",
                         -1, &session.st, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(d.db,
                         "INSERT INTO captures (session_id, kind, original, translated, from_lang, to_lang, "
                         "provider, created_at) VALUES (?1, 'audio', ?2, 'a tradução da legenda', 'en', 'pt', "
                         "'gemini', ?3)",
                         -1, &caption.st, nullptr) != SQLITE_OK)
    return "prepare: " + d.error();

  // Rounds up, so per_session must be above zero: 10 captions at 4 per session make 3 sessions of
  // 4, 4 and 2.
  const std::int64_t sessions = (captions + per_session - 1) / per_session;
  std::mt19937 rng(42);
  std::int64_t written = 0;
  sqlite3_exec(d.db, "BEGIN", nullptr, nullptr, nullptr);
  for (std::int64_t s = 0; s < sessions; ++s) {
    const std::int64_t n = std::min(per_session, captions - written);
    // Three sessions start 13, 9 and 5 hours before now_ms, oldest first, so ids rise with time.
    const std::int64_t started = now_ms - 3600 * 1000 - (sessions - s) * kSessionEveryMs;
    sqlite3_reset(session.st);
    sqlite3_bind_int64(session.st, 1, started);
    sqlite3_bind_int64(session.st, 2, started + n * kCaptionEveryMs);
    sqlite3_bind_int64(session.st, 3, n);
    if (sqlite3_step(session.st) != SQLITE_DONE) return "session: " + d.error();
    const std::int64_t sid = sqlite3_last_insert_rowid(d.db);
    for (std::int64_t k = 0; k < n; ++k, ++written) {
      const std::string text = corpus_sentence(rng, written);
      // A statement that has been stepped must be reset before it takes new bindings.
      sqlite3_reset(caption.st);
      sqlite3_bind_int64(caption.st, 1, sid);
      sqlite3_bind_text(caption.st, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(caption.st, 3, started + k * kCaptionEveryMs);
      if (sqlite3_step(caption.st) != SQLITE_DONE) return "caption: " + d.error();
      // written still counts the rows before this one, so 99,999 marks the 100,000th caption. A
      // batch may end inside a session. After an early return, closing the connection rolls back
      // only the open batch.
      if (written % 100'000 == 99'999) sqlite3_exec(d.db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
    }
  }
  if (sqlite3_exec(d.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return "commit: " + d.error();
  return {};
}

std::string fill_or_copy_history(const std::filesystem::path& db, std::int64_t captions, std::int64_t per_session,
                                 std::int64_t now_ms, const char* keep) {
  if (keep == nullptr || *keep == '\0') return fill_history(db, captions, per_session, now_ms);
  namespace fs = std::filesystem;
  const fs::path kept =
      fs::path(keep) / ("history-" + std::to_string(captions) + "-" + std::to_string(per_session) + ".db");
  std::error_code ec;
  if (!fs::exists(kept)) {
    // Filled under another name first: an interrupted filling is never taken for a whole one.
    const fs::path part = kept.string() + ".part";
    fs::create_directories(kept.parent_path(), ec);
    // A leftover partial file would otherwise keep its committed rows and gain the new ones on
    // top.
    fs::remove(part, ec);
    if (auto failed = fill_history(part, captions, per_session, now_ms); !failed.empty()) return failed;
    fs::rename(part, kept, ec);
    if (ec) return "keeping the history: " + ec.message();
  }
  fs::copy_file(kept, db, fs::copy_options::overwrite_existing, ec);
  return ec ? "copying the kept history: " + ec.message() : std::string();
}

}  // namespace tavro::bench
