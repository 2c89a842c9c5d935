#include "tavro/store/writes.hpp"

#include <sqlite3.h>

#include <string>

#include "sql.hpp"
#include "tavro/core/diag.hpp"

namespace tavro::store {
namespace {

constexpr std::string_view kInsertCapture =
    "INSERT INTO captures (session_id, kind, original, translated, from_lang, to_lang, provider, "
    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// Answers the raw result code of the insert, so the caller can tell a missing session.
int insert_capture(sqlite3* db, const NewCapture& c, std::optional<std::int64_t> session_id,
                   std::string& error) {
  auto st = sql::Stmt::prepare(db, kInsertCapture);
  if (!st) {
    error = st.error();
    return sqlite3_errcode(db);
  }
  Status<> b = sql::bind_all(*st, session_id, c.kind, c.original, c.translated, c.from_lang, c.to_lang,
                             c.provider, c.created_at);
  if (!b) {
    error = b.error();
    return SQLITE_ERROR;
  }
  int rc = st->step();
  if (rc == SQLITE_DONE) return SQLITE_OK;
  error = sql::errmsg(db);
  return sqlite3_extended_errcode(db);
}

// The insert, its count and the fallback for a deleted session, in one transaction of the caller.
Result<std::int64_t> insert_and_count(sqlite3* db, const NewCapture& c) {
  std::string error;
  int rc = insert_capture(db, c, c.session_id, error);
  if (rc == SQLITE_OK) {
    auto id = static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
    if (c.session_id) {
      // The caption is stored; a count that fails to move is not worth losing it over.
      (void)sql::run(db, "UPDATE sessions SET caption_count = caption_count + 1 WHERE id = ?1",
                     *c.session_id);
    }
    return id;
  }
  if (rc == SQLITE_CONSTRAINT_FOREIGNKEY && c.session_id) {
    diag_line("[store] sessao " + std::to_string(*c.session_id) + " nao existe mais (" + error +
              "); salvando legenda avulsa");
    std::string again;
    if (insert_capture(db, c, std::nullopt, again) != SQLITE_OK)
      return fail("save_caption (avulsa): " + again);
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
  }
  return fail("save_caption: " + error);
}

}  // namespace

Result<std::int64_t> open_session(HistoryStore& store, std::int64_t started_at,
                                  std::string_view from_lang, std::string_view to_lang) {
  return store.locked([&](sqlite3* db) {
    return sql::inserted(db, "open_session",
                         sql::run(db, "INSERT INTO sessions (started_at, from_lang, to_lang) VALUES (?1, ?2, ?3)",
                                  started_at, from_lang, to_lang));
  });
}

Status<> close_session(HistoryStore& store, std::int64_t session_id, std::int64_t ended_at) {
  return store.locked([&](sqlite3* db) {
    return sql::named("close_session",
                 sql::run(db, "UPDATE sessions SET ended_at = ?2 WHERE id = ?1", session_id, ended_at));
  });
}

Result<std::int64_t> save_caption(HistoryStore& store, const NewCapture& c) {
  return store.locked([&](sqlite3* db) -> Result<std::int64_t> {
    // The caption and its session's count land together: a process killed between the two
    // statements would leave the count short, and a session whose only caption went uncounted
    // would vanish from the session list.
    if (auto begun = sql::exec(db, "SAVEPOINT save_caption"); !begun) return fail("save_caption: " + begun.error());
    auto saved = insert_and_count(db, c);
    if (saved) {
      if (auto done = sql::exec(db, "RELEASE save_caption"); done) return saved;
      else saved = fail("save_caption: " + done.error());
    }
    (void)sql::exec(db, "ROLLBACK TO save_caption; RELEASE save_caption");
    return saved;
  });
}

Status<> clear_session(HistoryStore& store, std::int64_t session_id) {
  return store.locked([&](sqlite3* db) {
    return sql::named("clear_session", sql::run(db, "DELETE FROM sessions WHERE id = ?1", session_id));
  });
}

Status<> set_starred(HistoryStore& store, std::int64_t capture_id, bool starred) {
  return store.locked([&](sqlite3* db) {
    return sql::named("set_starred", sql::run(db, "UPDATE captures SET starred = ?2 WHERE id = ?1",
                                         capture_id, std::int64_t{starred ? 1 : 0}));
  });
}

Status<> set_summary(HistoryStore& store, std::int64_t session_id, std::string_view summary,
                     std::int64_t summary_at) {
  return store.locked([&](sqlite3* db) {
    return sql::named("set_summary",
                 sql::run(db, "UPDATE sessions SET summary = ?2, summary_at = ?3 WHERE id = ?1",
                          session_id, summary, summary_at));
  });
}

Status<> clear_all(HistoryStore& store) {
  return store.locked([&](sqlite3* db) -> Status<> {
    auto r = sql::exec(db,
                       "BEGIN;"
                       "DELETE FROM captures;"
                       "DELETE FROM sessions;"
                       "DELETE FROM lesson_turns;"
                       "DELETE FROM lessons;"
                       "COMMIT;");
    if (r) return r;
    // The batch stopped before its COMMIT: leaving the transaction open would hold every
    // later write of this one shared connection inside it.
    if (!sqlite3_get_autocommit(db)) (void)sql::exec(db, "ROLLBACK");
    return fail("clear_all: " + r.error());
  });
}

}  // namespace tavro::store
