/*
 * Manages the life of the SQLite connection and gives queries cached statements, checked binding
 * and typed column reads. Stmt::prepare looks the SQL text up in a map attached to the connection,
 * and the Stmt destructor hands a cached statement back reset instead of finalizing it. Neither
 * the map nor errmsg takes a lock, so callers rely on the store's mutex being held. Row getters
 * answer a default value on a type mismatch and keep the error in error_.
 */
#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sql.hpp"
#include "tavro/core/thread_name.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/store/history_store.hpp"

namespace tavro::store {

HistoryStore::HistoryStore(sqlite3* db) : db_(db) { sql::install_statement_cache(db_); }

// The order matters: the job may still use the connection, so it is stopped and joined first. The
// cached statements go next, because sqlite3_close_v2 keeps a connection alive while statements on
// it remain.
HistoryStore::~HistoryStore() {
  if (background_.joinable()) {
    background_.request_stop();
    background_.join();
  }
  sql::finalize_statement_cache(db_);
  sqlite3_close_v2(db_);
}

void HistoryStore::start_background(std::function<void(std::stop_token)> job) {
  // A finished thread stays joinable until it is joined, so a second job is ignored even after the
  // first has ended, unless wait_for_background ran in between.
  if (background_.joinable()) return;
  background_ = std::jthread([job = std::move(job)](std::stop_token stop) {
    name_this_thread("store-index");
    job(std::move(stop));
  });
}

void HistoryStore::wait_for_background() {
  if (background_.joinable()) background_.join();
}

namespace sql {
namespace {

constexpr const char* kCacheKey = "tavro.statements";
// is_transparent, together with std::equal_to<>, lets find take a string_view without building a
// std::string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Looked up by the caller's text without copying it.
using StatementCache = std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>>;

}  // namespace

void install_statement_cache(sqlite3* db) {
  // Only the map is freed here; its statements are finalized by the connection's owner.
  sqlite3_set_clientdata(db, kCacheKey, new StatementCache,
                         [](void* p) { delete static_cast<StatementCache*>(p); });
}

void finalize_statement_cache(sqlite3* db) {
  auto* cache = static_cast<StatementCache*>(sqlite3_get_clientdata(db, kCacheKey));
  if (!cache) return;
  for (auto& [text, stmt] : *cache) sqlite3_finalize(stmt);
  // Emptying the map keeps the finalized pointers from being found or finalized again; the map
  // itself is freed when the connection closes.
  cache->clear();
}

std::string errmsg(sqlite3* db) {
  const char* m = db ? sqlite3_errmsg(db) : nullptr;
  return m ? m : "out of memory";
}

Status<> exec(sqlite3* db, const char* script) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, script, nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  // The message is copied before its buffer, which SQLite allocated, is released; sqlite3_free
  // accepts null.
  std::string msg = err ? err : errmsg(db);
  sqlite3_free(err);
  return fail(std::move(msg));
}

Result<Stmt> Stmt::prepare(sqlite3* db, std::string_view text) {
  auto* cache = static_cast<StatementCache*>(sqlite3_get_clientdata(db, kCacheKey));
  if (cache) {
    // The cached statement itself is handed out, not a copy. Two live Stmt objects with the same
    // text would therefore share one cursor and one set of bindings, and destroying either would
    // reset the other.
    if (auto it = cache->find(text); it != cache->end()) return Stmt(db, it->second, true);
  }
  sqlite3_stmt* s = nullptr;
  // Only the first statement in the text is compiled, since the tail pointer is null. The
  // persistent flag tells SQLite that a cached statement will be held for long.
  int rc = sqlite3_prepare_v3(db, text.data(), static_cast<int>(text.size()),
                              cache ? SQLITE_PREPARE_PERSISTENT : 0, &s, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(s);
    return fail(errmsg(db));
  }
  if (cache) cache->emplace(std::string(text), s);
  return Stmt(db, s, cache != nullptr);
}

Stmt::~Stmt() {
  if (!s_) return;
  if (cached_) {
    // The reset ends a half-read query so that it does not hold its read transaction open. It
    // leaves bindings in place, so they are cleared separately to keep old values out of the next
    // use.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  } else {
    sqlite3_finalize(s_);
  }
}

Status<> Stmt::bind(int idx, std::int64_t v) {
  if (sqlite3_bind_int64(s_, idx, v) != SQLITE_OK) return fail(errmsg(db_));
  return {};
}

Status<> Stmt::bind(int idx, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text need not outlive this call.
  if (sqlite3_bind_text64(s_, idx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return fail(errmsg(db_));
  return {};
}

Status<> Stmt::bind_null(int idx) {
  if (sqlite3_bind_null(s_, idx) != SQLITE_OK) return fail(errmsg(db_));
  return {};
}

// Steps to the end and discards any rows, so a statement that returns some still completes.
Status<> Stmt::run() {
  for (;;) {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return fail(errmsg(db_));
  }
}

bool Row::is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

void Row::fail_col(int col, std::string_view what) {
  // The first mismatch wins; later ones do not overwrite it.
  if (error_) return;
  const char* name = sqlite3_column_name(s_, col);
  error_ = "column `" + std::string(name ? name : "?") + "` (" + std::to_string(col) + "): " +
           std::string(what);
}

namespace {
const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}
}  // namespace

std::int64_t Row::i64(int col) {
  int t = sqlite3_column_type(s_, col);
  // The type is checked because SQLite would convert silently: the text "12abc" would read as 12.
  if (t != SQLITE_INTEGER) {
    fail_col(col, std::string("expected an integer, found ") + type_name(t));
    return 0;
  }
  return sqlite3_column_int64(s_, col);
}

std::optional<std::int64_t> Row::opt_i64(int col) {
  if (is_null(col)) return std::nullopt;
  return i64(col);
}

std::optional<bool> Row::opt_flag(int col) {
  if (is_null(col)) return std::nullopt;
  return i64(col) != 0;
}

std::string Row::text(int col) {
  int t = sqlite3_column_type(s_, col);
  if (t != SQLITE_TEXT) {
    fail_col(col, std::string("expected text, found ") + type_name(t));
    return {};
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  // The length is asked for after sqlite3_column_text, so it counts the bytes of the UTF-8 form.
  // Using it instead of the terminator keeps text after an embedded NUL.
  const std::string_view v(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
  // Another tool or a damaged page can leave bytes that are not UTF-8 in a text column: the
  // row is read with those bytes replaced, so one such caption costs only its own bad bytes.
  return to_valid_utf8(v);
}

std::optional<std::string> Row::opt_text(int col) {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

}  // namespace sql
}  // namespace tavro::store
