#pragma once
// Stops this process for good at a chosen SQLite statement, for kill loops that must land at
// a known point whatever the machine's speed: once armed, the n-th statement any traced
// connection starts (counted from the arming, trigger programs included) calls the arming's
// callback, which tells the test over a pipe, and then waits for the kill. Connections opened
// after trace_new_connections() are traced. Meant for a forked child's one thread, or for
// counting (n = 0) on a thread of its own.
#include <sqlite3.h>
#include <unistd.h>

#include <functional>
#include <utility>

namespace tavro::store::testing {

struct StatementTrace {
  int seen = 0;
  int stop_at = 0;  // 0: count only
  std::function<void()> on_stop;
  std::function<void(int seen, const char* sql)> on_statement;
};

inline StatementTrace& statement_trace() {
  static StatementTrace t;
  return t;
}

inline int on_traced_statement(unsigned, void*, void*, void* sql) {
  auto& t = statement_trace();
  ++t.seen;
  if (t.on_statement) t.on_statement(t.seen, static_cast<const char*>(sql));
  if (t.stop_at == 0 || t.seen < t.stop_at) return 0;
  if (t.on_stop) t.on_stop();
  for (;;) pause();
}

inline int trace_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_traced_statement, nullptr);
  return SQLITE_OK;
}

inline void trace_new_connections() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_connection)); }
inline void stop_tracing_new_connections() {
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(trace_connection));
}

// Counts from zero again; stops at the n-th statement from here (0: never).
inline void arm_statement_stop(int n, std::function<void()> on_stop = {},
                               std::function<void(int, const char*)> on_statement = {}) {
  auto& t = statement_trace();
  t.seen = 0;
  t.stop_at = n;
  t.on_stop = std::move(on_stop);
  t.on_statement = std::move(on_statement);
}

}  // namespace tavro::store::testing
