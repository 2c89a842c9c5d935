#pragma once
// The history database: one SQLite connection behind one mutex, shared by every thread that
// reads or writes history. Every operation holds the mutex for its whole run (one statement,
// or one batch), so operations never interleave. The connection keeps its prepared statements
// for reuse, which keeps the per-caption cost at that of bare SQLite.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "tavro/core/result.hpp"

struct sqlite3;

namespace tavro::store {

class HistoryStore {
 public:
  // Takes ownership of an open connection.
  explicit HistoryStore(sqlite3* db);
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Runs fn(sqlite3*) with the mutex held and answers what it answers.
  template <class F>
  auto locked(F&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(db_);
  }

  // Runs `job` on the one thread the store keeps for work after opening (finishing the
  // full-text index an upgrade left to build). The job takes the mutex for short steps only
  // and stops when asked; the store asks it and joins it before the connection closes.
  void start_background(std::function<void(std::stop_token)> job);
  // Waits until the background job has ended by itself (for tests and the benchmark).
  void wait_for_background();

 private:
  std::mutex mutex_;
  sqlite3* db_;
  std::jthread background_;
};

// Whether opening repairs the sessions an earlier run left open. A process that did not
// become the single instance leaves them: they may belong to a copy that is still running.
enum class OpenSessions { Heal, Leave };

// Creates the folder, opens or creates the database, sets it up, migrates it to the newest
// schema and (with OpenSessions::Heal) closes the sessions an earlier run left open. Errors
// carry their step's prefix ("criar dir do store: ", "abrir db: ", "ler user_version: ",
// "pragma WAL: ", ...). A file whose version is newer than this program's is refused before
// anything is written to it.
// `upgrading` is called, on the opening thread, before a file written by an earlier version is
// upgraded (which takes seconds for a large history); a new file does not call it.
Result<std::shared_ptr<HistoryStore>, std::string> open_store(const std::filesystem::path& path,
                                                              OpenSessions open_sessions = OpenSessions::Heal,
                                                              const std::function<void()>& upgrading = {});

}  // namespace tavro::store
