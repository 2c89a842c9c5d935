#pragma once
// History files exactly as earlier releases wrote them, for the upgrade tests.

namespace tavro::store::testing {

// The version-1 format exactly as an earlier release wrote it.
inline constexpr const char* kVersion1 = R"sql(
CREATE TABLE sessions (id INTEGER PRIMARY KEY, started_at INTEGER NOT NULL, ended_at INTEGER,
  source_app TEXT, from_lang TEXT, to_lang TEXT, caption_count INTEGER NOT NULL DEFAULT 0,
  summary TEXT, summary_at INTEGER);
CREATE TABLE captures (id INTEGER PRIMARY KEY,
  session_id INTEGER REFERENCES sessions(id) ON DELETE CASCADE, kind TEXT NOT NULL,
  original TEXT NOT NULL, translated TEXT NOT NULL, from_lang TEXT, to_lang TEXT, provider TEXT,
  source_app TEXT, starred INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE INDEX idx_captures_session ON captures(session_id);
CREATE INDEX idx_captures_created ON captures(created_at);
CREATE VIRTUAL TABLE captures_fts USING fts5(original, translated, content='captures', content_rowid='id');
CREATE TRIGGER captures_ai AFTER INSERT ON captures BEGIN
  INSERT INTO captures_fts(rowid, original, translated) VALUES (new.id, new.original, new.translated);
END;
CREATE TRIGGER captures_ad AFTER DELETE ON captures BEGIN
  INSERT INTO captures_fts(captures_fts, rowid, original, translated) VALUES ('delete', old.id, old.original, old.translated);
END;
CREATE TRIGGER captures_au AFTER UPDATE ON captures BEGIN
  INSERT INTO captures_fts(captures_fts, rowid, original, translated) VALUES ('delete', old.id, old.original, old.translated);
  INSERT INTO captures_fts(rowid, original, translated) VALUES (new.id, new.original, new.translated);
END;
PRAGMA user_version = 1;
)sql";

// What the version-2 script added, exactly as an earlier release wrote it.
inline constexpr const char* kVersion2 = R"sql(
CREATE TABLE lessons (id INTEGER PRIMARY KEY, started_at INTEGER NOT NULL, ended_at INTEGER,
  target_lang TEXT NOT NULL DEFAULT 'en', l1 TEXT NOT NULL DEFAULT 'pt', cefr_level TEXT,
  mood_id TEXT NOT NULL, theme_id TEXT, mode TEXT NOT NULL, duration_target_min INTEGER NOT NULL DEFAULT 15,
  provider TEXT, status TEXT NOT NULL DEFAULT 'active', success_met INTEGER, recap_json TEXT,
  recap_at INTEGER, created_at INTEGER NOT NULL);
CREATE TABLE lesson_turns (id INTEGER PRIMARY KEY,
  lesson_id INTEGER NOT NULL REFERENCES lessons(id) ON DELETE CASCADE, role TEXT NOT NULL,
  text TEXT NOT NULL, stage TEXT, ts INTEGER NOT NULL);
CREATE INDEX idx_lessons_created ON lessons(created_at);
CREATE INDEX idx_turns_lesson ON lesson_turns(lesson_id);
CREATE VIRTUAL TABLE lesson_turns_fts USING fts5(text, content='lesson_turns', content_rowid='id');
CREATE TRIGGER lt_ai AFTER INSERT ON lesson_turns BEGIN
  INSERT INTO lesson_turns_fts(rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER lt_ad AFTER DELETE ON lesson_turns BEGIN
  INSERT INTO lesson_turns_fts(lesson_turns_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
PRAGMA user_version = 2;
)sql";

}  // namespace tavro::store::testing
