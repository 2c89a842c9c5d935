#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <system_error>
#include <utility>

#include "index_build_gate_pass.hpp"
#include "schema.hpp"
#include "sql.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/store/history_store.hpp"

namespace tavro::store {
namespace {

// A connection that closes itself unless handed on; closing discards any transaction a failed
// step left open, so a half-run migration leaves the file as it was.
struct Owned {
  sqlite3* db = nullptr;
  ~Owned() {
    if (db) sqlite3_close_v2(db);
  }
  sqlite3* release() { return std::exchange(db, nullptr); }
};

Status<> pragma(sqlite3* db, const char* text, const char* prefix) {
  if (auto r = sql::exec(db, text); !r) return fail(std::string(prefix) + r.error());
  return {};
}

Result<std::int64_t> user_version(sqlite3* db) {
  auto rows = sql::rows<std::int64_t>(db, "PRAGMA user_version", [](sql::Row& r) { return r.i64(0); });
  if (!rows) return fail(std::move(rows).error());
  if (rows->empty()) return fail(sql::errmsg(db));
  return rows->front();
}

// Closes the sessions an earlier run never closed, at the time of their last caption (or at
// their own start when they hold none). Runs before any pipeline of this run can start.
// Files written before a caption and its count were saved together can hold a count one short
// for each kill mid-save; recounting only the sessions whose count disagrees leaves every
// correct session as it was.
Status<> heal_open_sessions(sqlite3* db) {
  if (auto closed = sql::run(db,
                             "UPDATE sessions SET ended_at = COALESCE("
                             "(SELECT MAX(c.created_at) FROM captures c WHERE c.session_id = sessions.id), "
                             "started_at) WHERE ended_at IS NULL");
      !closed)
    return closed;
  return sql::run(db,
                  "UPDATE sessions SET caption_count = "
                  "(SELECT COUNT(*) FROM captures c WHERE c.session_id = sessions.id) "
                  "WHERE caption_count <> (SELECT COUNT(*) FROM captures c WHERE c.session_id = sessions.id)");
}

// Captions indexed per step of the background build: a step holds the store's mutex, so a
// caption's save waits for at most one (tens of milliseconds). The pause between steps lets a
// waiting save take the mutex first.
constexpr std::int64_t kBuildBatch = 1000;
constexpr auto kBuildPause = std::chrono::milliseconds(2);

// Finishes the index an upgrade left to build. A failed step (another program holding the
// file, a full disk) ends the job; the next opening resumes where the last step committed.
void build_index_in_background(HistoryStore& store) {
  store.start_background([&store](std::stop_token stop) {
    for (std::int64_t steps = 0; !stop.stop_requested(); ++steps) {
      pass_index_build_gate(steps, stop);
      if (stop.stop_requested()) return;
      auto more = store.locked([](sqlite3* db) { return schema::build_index_step(db, kBuildBatch); });
      if (!more || !*more) return;
      std::this_thread::sleep_for(kBuildPause);
    }
  });
}

// Makes the database file 0600 before SQLite opens it (SQLite would make it 0644 less the
// umask) and narrows a file of ours that an earlier version left readable to others.
// A file that cannot be opened this way (a link, a folder, one not writable) is left to
// SQLite, which answers for it as before.
void keep_private(const std::filesystem::path& path) {
  // The journals an earlier version left carry the mode they were made with.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const bool main_file = *suffix == '\0';
    const std::string name = path.native() + suffix;
    const int fd = ::open(name.c_str(), O_RDWR | (main_file ? O_CREAT : 0) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) continue;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0777) != 0600)
      (void)::fchmod(fd, 0600);
    ::close(fd);
  }
}

}  // namespace

Result<std::shared_ptr<HistoryStore>, std::string> open_store(const std::filesystem::path& path,
                                                              OpenSessions open_sessions,
                                                              const std::function<void()>& upgrading) {
  if (path.has_parent_path()) {
    if (auto made = create_private_dirs(path.parent_path()); !made) return fail("criar dir do store: " + made.error());
  }

  const std::string& name = path.native();
  if (name.find('\0') != std::string::npos) return fail("abrir db: path holds a NUL character");
  if (!is_valid_utf8(name)) return fail("abrir db: path is not valid UTF-8");
  // The history is the account's alone, and SQLite gives its journal and WAL files the
  // database's own mode.
  keep_private(path);
  Owned conn;
  int rc = sqlite3_open_v2(name.c_str(), &conn.db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                               SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = conn.db ? sql::errmsg(conn.db) : sqlite3_errstr(rc);
    return fail("abrir db: " + msg);
  }
  sqlite3* db = conn.db;

  if (sqlite3_busy_timeout(db, 5000) != SQLITE_OK) return fail("busy_timeout: " + sql::errmsg(db));
  // The version is read before anything is written: a file of a newer program is not ours to
  // change (not even its journal mode), and a file that is no database stays as it is.
  auto version = user_version(db);
  if (!version) return fail("ler user_version: " + version.error());
  if (*version > schema::kVersion)
    return fail("arquivo da versão " + std::to_string(*version) + ", mais nova que a " +
                std::to_string(schema::kVersion) + " que este programa lê; o arquivo fica como está");

  if (auto r = pragma(db, "PRAGMA journal_mode = WAL", "pragma WAL: "); !r) return fail(r.error());
  if (auto r = pragma(db, "PRAGMA synchronous = NORMAL", "pragma synchronous: "); !r)
    return fail(r.error());
  if (auto r = pragma(db, "PRAGMA foreign_keys = ON", "pragma foreign_keys: "); !r)
    return fail(r.error());

  if (*version > 0 && *version < schema::kVersion && upgrading) upgrading();
  if (auto r = schema::migrate(db, *version); !r) return fail(r.error());

  auto store = std::make_shared<HistoryStore>(conn.release());
  if (open_sessions == OpenSessions::Heal) {
    auto healed = store->locked([](sqlite3* c) { return heal_open_sessions(c); });
    if (!healed) return fail("heal_open_sessions: " + healed.error());
  }
  auto pending = store->locked([](sqlite3* c) { return schema::index_build_pending(c); });
  if (pending && *pending) build_index_in_background(*store);
  return store;
}

}  // namespace tavro::store
