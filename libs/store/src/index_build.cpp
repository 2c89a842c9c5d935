#include <sqlite3.h>

#include <string>

#include "schema.hpp"
#include "sql.hpp"

namespace tavro::store::schema {
namespace {

// The old index and its triggers go, the new one takes the old one's name, and the triggers
// are written again against it exactly as a new file has them.
const std::string kSwap = std::string(R"sql(
DROP TRIGGER captures_next_ai;
DROP TRIGGER captures_next_ad;
DROP TRIGGER captures_next_au;
DROP TRIGGER captures_ai;
DROP TRIGGER captures_ad;
DROP TRIGGER captures_au;
DROP TABLE captures_fts;
DROP TABLE captures_fts_build;
ALTER TABLE captures_fts_next RENAME TO captures_fts;
)sql") + kCaptureTriggers;

// The first column of the first row; -1 for none or NULL.
template <class... Args>
Result<std::int64_t> one_int(sqlite3* db, std::string_view text, const Args&... args) {
  auto rows = sql::rows<std::int64_t>(
      db, text, [](sql::Row& r) { return r.opt_i64(0).value_or(-1); }, args...);
  if (!rows) return fail(std::move(rows).error());
  return rows->empty() ? -1 : rows->front();
}

// Copies the captions after `done`, up to `batch` of them; answers whether there were any.
Result<bool> copy_batch(sqlite3* db, std::int64_t batch) {
  auto done = one_int(db, "SELECT done FROM captures_fts_build");
  if (!done) return fail(std::move(done).error());
  auto upto = one_int(db, "SELECT MAX(id) FROM (SELECT id FROM captures WHERE id > ?1 ORDER BY id LIMIT ?2)",
                      *done, batch);
  if (!upto) return fail(std::move(upto).error());
  if (*upto < 0) return false;
  if (auto r = sql::run(db,
                        "INSERT INTO captures_fts_next(rowid, original, translated) "
                        "SELECT id, original, translated FROM captures WHERE id > ?1 AND id <= ?2 ORDER BY id",
                        *done, *upto);
      !r)
    return fail(r.error());
  if (auto r = sql::run(db, "UPDATE captures_fts_build SET done = ?1", *upto); !r) return fail(r.error());
  return true;
}

}  // namespace

Result<bool> index_build_pending(sqlite3* db) {
  auto n = one_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'captures_fts_build'");
  if (!n) return fail(std::move(n).error());
  return *n > 0;
}

Result<bool> build_index_step(sqlite3* db, std::int64_t batch) {
  if (auto r = sql::exec(db, "BEGIN IMMEDIATE"); !r) return fail(r.error());
  auto copied = copy_batch(db, batch);
  Status<> done = copied ? Status<>{} : Status<>(fail(copied.error()));
  if (copied && !*copied) done = sql::exec(db, kSwap.c_str());
  if (done) done = sql::exec(db, "COMMIT");
  if (!done) {
    (void)sql::exec(db, "ROLLBACK");
    return fail("índice de busca: " + done.error());
  }
  return *copied;
}

}  // namespace tavro::store::schema
