#include "schema.hpp"

#include <optional>
#include <string>

#include "sql.hpp"

namespace tavro::store::schema {
namespace {

// Sessions and captures, with the full-text index over both caption texts kept current by
// triggers. The index is external-content: it stores no copy of the text.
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
CREATE TRIGGER captures_ai AFTER INSERT ON captures BEGIN
  INSERT INTO captures_fts(rowid, original, translated)
  VALUES (new.id, new.original, new.translated);
END;
CREATE TRIGGER captures_ad AFTER DELETE ON captures BEGIN
  INSERT INTO captures_fts(captures_fts, rowid, original, translated)
  VALUES ('delete', old.id, old.original, old.translated);
END;
CREATE TRIGGER captures_au AFTER UPDATE ON captures BEGIN
  INSERT INTO captures_fts(captures_fts, rowid, original, translated)
  VALUES ('delete', old.id, old.original, old.translated);
  INSERT INTO captures_fts(rowid, original, translated)
  VALUES (new.id, new.original, new.translated);
END;
PRAGMA user_version = 1;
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
// index gains entries for the first one to three letters of every word, so a short prefix,
// typed while a search is still being written, walks one list instead of merging the lists
// of every word it starts; it is rebuilt from the captures inside this same transaction
// (the triggers name it and keep working). Nothing ranks matches, so the index keeps no
// per-caption column sizes, a row fewer to write for every caption. The rebuild gathers
// 64 MB of terms before it writes a segment and merges rarely while it runs, which keeps a
// large history's upgrade about three times quicker; FTS5's default values are set back for
// everything written later.
constexpr const char* kV3 = R"sql(BEGIN;
DROP TABLE captures_fts;
CREATE VIRTUAL TABLE captures_fts USING fts5(
  original, translated, content='captures', content_rowid='id', prefix='1 2 3', columnsize=0
);
INSERT INTO captures_fts(captures_fts, rank) VALUES ('hashsize', 67108864);
INSERT INTO captures_fts(captures_fts, rank) VALUES ('automerge', 16);
INSERT INTO captures_fts(captures_fts, rank) VALUES ('crisismerge', 64);
INSERT INTO captures_fts(captures_fts) VALUES ('rebuild');
INSERT INTO captures_fts(captures_fts, rank) VALUES ('hashsize', 1048576);
INSERT INTO captures_fts(captures_fts, rank) VALUES ('automerge', 4);
INSERT INTO captures_fts(captures_fts, rank) VALUES ('crisismerge', 16);
CREATE INDEX idx_captures_subject ON captures(session_id, created_at)
  WHERE length(trim(translated)) >= 40;
CREATE INDEX idx_captures_longest ON captures(session_id, length(translated));
PRAGMA user_version = 3;
COMMIT;)sql";

std::optional<std::string> pragma_value(sqlite3* db, const char* text) {
  auto rows = sql::rows<std::string>(db, text, [](sql::Row& r) { return r.text(0); });
  if (!rows || rows->empty()) return std::nullopt;
  return rows->front();
}

// Rebuilding the full-text index of a large history writes hundreds of megabytes. Through the
// write-ahead log every page is written twice, to the log and then into the file when the
// log is checkpointed; under a rollback journal the index's new pages go straight into the
// file and only the pages the transaction overwrites are journaled first, so a crash still
// leaves the previous version once the journal is rolled back. The rollback journal is synced
// fully, its safe level. A file that cannot leave the log (another connection holds it)
// upgrades through the log as before. A larger page cache serves the rebuild and the two
// index sorts alone.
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
    if (auto r = sql::exec(db, kV1); !r) return fail("migração v1: " + r.error());
  }
  if (from <= 1) {
    if (auto r = sql::exec(db, kV2); !r) return fail("migração v2: " + r.error());
  }
  if (from <= 2) {
    if (auto r = upgrade_to_v3(db, from > 0); !r) return r;
  }
  return {};
}

}  // namespace tavro::store::schema
