#pragma once
// The file format: schema scripts by version, and the forward-only migration.
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "tavro/core/result.hpp"

namespace tavro::store::schema {

// The newest version, the one migrate() ends on.
inline constexpr std::int64_t kVersion = 3;

// The triggers that keep captures_fts current, written once for a new file and again when a
// finished background build puts its index in place, so both files hold the same text.
inline constexpr const char* kCaptureTriggers = R"sql(CREATE TRIGGER captures_ai AFTER INSERT ON captures BEGIN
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
)sql";

// Runs the scripts that take a file from `from` to the newest version, each as one
// transaction that also writes user_version. Errors read "migração v{N}: {}".
// A new file's index is finished here; an upgraded file's is left to the background build.
Status<> migrate(sqlite3* db, std::int64_t from);

// Whether an upgrade left the new full-text index to be built (captures_fts_build exists).
Result<bool> index_build_pending(sqlite3* db);

// One short transaction of the background build: copies the next `batch` captions, by id, into
// the new index or, when none is left, puts the new index in place of the old one. Answers
// whether work remains. A failure rolls its transaction back and leaves the build resumable.
Result<bool> build_index_step(sqlite3* db, std::int64_t batch);

}  // namespace tavro::store::schema
