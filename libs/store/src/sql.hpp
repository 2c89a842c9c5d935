#pragma once
// Thin RAII over SQLite's prepared statements, for the store's own use. Every failure is the
// database's message (or, for a row that cannot be read, a message naming the column).
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavro/core/result.hpp"

namespace tavro::store::sql {

std::string errmsg(sqlite3* db);

// Runs a batch of statements one after the other, stopping at the first failure.
Status<> exec(sqlite3* db, const char* script);

// One column value of the current row, read by declared type. The first failure is kept
// and later reads answer defaults, so a row is mapped first and checked once.
class Row {
 public:
  explicit Row(sqlite3_stmt* s) : s_(s) {}
  std::int64_t i64(int col);
  std::optional<std::int64_t> opt_i64(int col);
  bool flag(int col) { return i64(col) != 0; }
  std::optional<bool> opt_flag(int col);
  // Text that is not UTF-8 comes back repaired (each bad sequence as U+FFFD), never as a failure.
  std::string text(int col);
  std::optional<std::string> opt_text(int col);
  const std::optional<std::string>& error() const { return error_; }

 private:
  bool is_null(int col) const;
  void fail_col(int col, std::string_view what);
  sqlite3_stmt* s_;
  std::optional<std::string> error_;
};

// Gives each connection of a HistoryStore a cache of its prepared statements, so the same
// text is compiled once per connection. The connection's owner finalizes them before closing.
void install_statement_cache(sqlite3* db);
// Finalizes only the cached statements (the full-text module keeps statements of its own).
void finalize_statement_cache(sqlite3* db);

class Stmt {
 public:
  // A cached statement when the connection has a cache, else a fresh one.
  static Result<Stmt> prepare(sqlite3* db, std::string_view text);
  Stmt(Stmt&& o) noexcept : db_(o.db_), s_(std::exchange(o.s_, nullptr)), cached_(o.cached_) {}
  Stmt& operator=(Stmt&&) = delete;
  ~Stmt();

  // Binding answers the database's message on failure.
  Status<> bind(int idx, std::int64_t v);
  Status<> bind(int idx, std::string_view v);
  Status<> bind_null(int idx);
  Status<> bind(int idx, const std::optional<std::int64_t>& v) {
    return v ? bind(idx, *v) : bind_null(idx);
  }
  Status<> bind(int idx, const std::optional<std::string>& v) {
    return v ? bind(idx, std::string_view(*v)) : bind_null(idx);
  }

  // Steps a statement that returns no rows (or ignores them).
  Status<> run();
  // Answers the raw result code of sqlite3_step.
  int step() { return sqlite3_step(s_); }

  // Reads every row through map(Row&) into a list; the first failure drops the list.
  template <class T, class Map>
  Result<std::vector<T>> collect(Map&& map) {
    std::vector<T> out;
    for (;;) {
      int rc = sqlite3_step(s_);
      if (rc == SQLITE_DONE) return out;
      if (rc != SQLITE_ROW) return fail(errmsg(db_));
      Row row(s_);
      T value = map(row);
      if (row.error()) return fail(*row.error());
      out.push_back(std::move(value));
    }
  }

 private:
  Stmt(sqlite3* db, sqlite3_stmt* s, bool cached) : db_(db), s_(s), cached_(cached) {}
  sqlite3* db_;
  sqlite3_stmt* s_;
  bool cached_;
};

// A write's failure, prefixed by the name of the operation that made it.
inline Status<> named(std::string_view op, Status<> r) {
  if (r) return r;
  return fail(std::string(op) + ": " + r.error());
}

// An insert's new row id, or its failure prefixed by the operation's name.
inline Result<std::int64_t> inserted(sqlite3* db, std::string_view op, Status<> r) {
  if (!r) return fail(std::string(op) + ": " + r.error());
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
}

// Binds each value in order as ?1, ?2, ..., stopping at the first failure.
template <class... Args>
Status<> bind_all(Stmt& st, const Args&... args) {
  [[maybe_unused]] int idx = 0;
  Status<> bound;
  ((bound.ok() ? (void)(bound = st.bind(++idx, args)) : (void)0), ...);
  return bound;
}

// Prepares, binds each value in order and runs a statement without rows.
template <class... Args>
Status<> run(sqlite3* db, std::string_view text, const Args&... args) {
  auto st = Stmt::prepare(db, text);
  if (!st) return fail(std::move(st).error());
  if (auto bound = bind_all(*st, args...); !bound) return bound;
  return st->run();
}

// Prepares, binds each value in order and reads every row through map.
template <class T, class Map, class... Args>
Result<std::vector<T>> rows(sqlite3* db, std::string_view text, Map map, const Args&... args) {
  auto st = Stmt::prepare(db, text);
  if (!st) return fail(std::move(st).error());
  if (auto bound = bind_all(*st, args...); !bound) return fail(bound.error());
  return st->collect<T>(map);
}

}  // namespace tavro::store::sql
