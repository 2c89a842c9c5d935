#include "schema.hpp"

#include <optional>
#include <string>

#include "sql.hpp"

namespace tavro::store::schema {
namespace {

// Sessions and captures, with the full-text index over both caption texts kept current by
// triggers (kCaptureTriggers). The index is external-content: it stores no copy of the text.
constexpr const char* kV1 = R"sql(BEGIN;
CREATE TABLE sessions (
  id            INTEGER PRIMARY KEY,
  started_at    INTEGER NOT NULL,
  ended_at      INTEGER,
  source_app    TEXT,
  from_lang     TEXT,
  to_lang       TEXT,
  caption_count INTEGER NOT NULL DEFAULT 0,
  summary       TEXT,
  summary_at    INTEGER
);
CREATE TABLE captures (
  id         INTEGER PRIMARY KEY,
  session_id INTEGER REFERENCES sessions(id) ON DELETE CASCADE,
  kind       TEXT NOT NULL,
  original   TEXT NOT NULL,
  translated TEXT NOT NULL,
  from_lang  TEXT,
  to_lang    TEXT,
  provider   TEXT,
  source_app TEXT,
  starred    INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX idx_captures_session ON captures(session_id);
CREATE INDEX idx_captures_created ON captures(created_at);
CREATE VIRTUAL TABLE captures_fts USING fts5(
  original, translated, content='captures', content_rowid='id'
);
)sql";

constexpr const char* kV1End = R"sql(PRAGMA user_version = 1;
COMMIT;)sql";

// Tutor lessons and their turns. Turns are never updated, so they have no update trigger.
constexpr const char* kV2 = R"sql(BEGIN;
CREATE TABLE lessons (
  id                  INTEGER PRIMARY KEY,
  started_at          INTEGER NOT NULL,
  ended_at            INTEGER,
  target_lang         TEXT NOT NULL DEFAULT 'en',
  l1                  TEXT NOT NULL DEFAULT 'pt',
  cefr_level          TEXT,
  mood_id             TEXT NOT NULL,
  theme_id            TEXT,
  mode                TEXT NOT NULL,
  duration_target_min INTEGER NOT NULL DEFAULT 15,
  provider            TEXT,
  status              TEXT NOT NULL DEFAULT 'active',
  success_met         INTEGER,
  recap_json          TEXT,
  recap_at            INTEGER,
  created_at          INTEGER NOT NULL
);
CREATE TABLE lesson_turns (
  id        INTEGER PRIMARY KEY,
  lesson_id INTEGER NOT NULL REFERENCES lessons(id) ON DELETE CASCADE,
  role      TEXT NOT NULL,
  text      TEXT NOT NULL,
  stage     TEXT,
  ts        INTEGER NOT NULL
);
CREATE INDEX idx_lessons_created ON lessons(created_at);
CREATE INDEX idx_turns_lesson ON lesson_turns(lesson_id);
CREATE VIRTUAL TABLE lesson_turns_fts USING fts5(
  text, content='lesson_turns', content_rowid='id'
);
CREATE TRIGGER lt_ai AFTER INSERT ON lesson_turns BEGIN
  INSERT INTO lesson_turns_fts(rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER lt_ad AFTER DELETE ON lesson_turns BEGIN
  INSERT INTO lesson_turns_fts(lesson_turns_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
PRAGMA user_version = 2;
COMMIT;)sql";

// The session list's subject lookups, answered from the index instead of by reading every
// caption of the session: the earliest long translation, and the longest one. The full-text
// index is to gain entries for the first one to three letters of every word, so a short
// prefix, typed while a search is still being written, walks one list instead of merging the
// lists of every word it starts, and no per-caption column sizes, since nothing ranks
// matches. Indexing a large history that way takes far longer than anyone should wait at
// start-up, so this step only creates the new index empty, beside the old one that keeps
// answering searches, and hands it to the background build (index_build.cpp): the build
// copies the captions in by id, and the triggers below keep every caption it has passed
// current, so no caption is indexed twice or missed.
constexpr const char* kV3 = R"sql(BEGIN;
CREATE INDEX idx_captures_subject ON captures(session_id, created_at)
  WHERE length(trim(translated)) >= 40;
CREATE INDEX idx_captures_longest ON captures(session_id, length(translated));
CREATE VIRTUAL TABLE captures_fts_next USING fts5(
  original, translated, content='captures', content_rowid='id', prefix='1 2 3', columnsize=0
);
CREATE TABLE captures_fts_build (done INTEGER NOT NULL);
INSERT INTO captures_fts_build (done) VALUES (0);
CREATE TRIGGER captures_next_ai AFTER INSERT ON captures
WHEN new.id <= (SELECT done FROM captures_fts_build) BEGIN
  INSERT INTO captures_fts_next(rowid, original, translated)
  VALUES (new.id, new.original, new.translated);
END;
CREATE TRIGGER captures_next_ad AFTER DELETE ON captures
WHEN old.id <= (SELECT done FROM captures_fts_build) BEGIN
  INSERT INTO captures_fts_next(captures_fts_next, rowid, original, translated)
  VALUES ('delete', old.id, old.original, old.translated);
END;
CREATE TRIGGER captures_next_au AFTER UPDATE ON captures BEGIN
  INSERT INTO captures_fts_next(captures_fts_next, rowid, original, translated)
  SELECT 'delete', old.id, old.original, old.translated
  WHERE old.id <= (SELECT done FROM captures_fts_build);
  INSERT INTO captures_fts_next(rowid, original, translated)
  SELECT new.id, new.original, new.translated
  WHERE new.id <= (SELECT done FROM captures_fts_build);
END;
PRAGMA user_version = 3;
COMMIT;)sql";

std::optional<std::string> pragma_value(sqlite3* db, const char* text) {
  auto rows = sql::rows<std::string>(db, text, [](sql::Row& r) { return r.text(0); });
  if (!rows || rows->empty()) return std::nullopt;
  return rows->front();
}

// Building the two indexes of a large history writes tens of megabytes. Through the
// write-ahead log every page is written twice, to the log and then into the file when the
// log is checkpointed; under a rollback journal the index's new pages go straight into the
// file and only the pages the transaction overwrites are journaled first, so a crash still
// leaves the previous version once the journal is rolled back. The rollback journal is synced
// fully, its safe level. A file that cannot leave the log (another connection holds it)
// upgrades through the log as before. A larger page cache serves the two index sorts alone.
Status<> upgrade_to_v3(sqlite3* db, bool holds_data) {
  const auto cache = pragma_value(db, "PRAGMA cache_size");
  const auto sync = pragma_value(db, "PRAGMA synchronous");
  const bool journaled = holds_data && pragma_value(db, "PRAGMA journal_mode = DELETE") == "delete";
  if (journaled) (void)sql::exec(db, "PRAGMA synchronous = FULL");
  (void)sql::exec(db, "PRAGMA cache_size = -262144");
  auto migrated = sql::exec(db, kV3);
  // A failed step leaves the transaction open, and the journal cannot change inside one.
  if (!migrated) (void)sql::exec(db, "ROLLBACK");
  if (cache) (void)sql::exec(db, ("PRAGMA cache_size = " + *cache).c_str());
  const bool back_to_wal = !journaled || pragma_value(db, "PRAGMA journal_mode = WAL") == "wal";
  if (journaled && sync) (void)sql::exec(db, ("PRAGMA synchronous = " + *sync).c_str());
  if (!migrated) return fail("migração v3: " + migrated.error());
  if (!back_to_wal) return fail("pragma WAL: " + sql::errmsg(db));
  return {};
}

}  // namespace

Status<> migrate(sqlite3* db, std::int64_t from) {
  if (from <= 0) {
    const std::string v1 = std::string(kV1) + kCaptureTriggers + kV1End;
    if (auto r = sql::exec(db, v1.c_str()); !r) return fail("migração v1: " + r.error());
  }
  if (from <= 1) {
    if (auto r = sql::exec(db, kV2); !r) return fail("migração v2: " + r.error());
  }
  if (from <= 2) {
    if (auto r = upgrade_to_v3(db, from > 0); !r) return r;
  }
  // A new file has no captions to copy: its index is finished at once, so every file ends in
  // the same schema.
  if (from <= 0) {
    for (;;) {
      auto more = build_index_step(db, 1);
      if (!more) return fail("migração v3: " + more.error());
      if (!*more) break;
    }
  }
  return {};
}

}  // namespace tavro::store::schema
