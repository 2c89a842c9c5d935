// A process that is killed while it saves captions loses nothing whose save had returned,
// keeps every session's count equal to its captions, and leaves a database that passes its
// integrity check.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <set>

#include "statement_stop.hpp"
#include "store_fixture.hpp"
#include "tavro/store/queries.hpp"

namespace tavro::store {
namespace {

using testing::RawDb;
using tavro::testing::TempDir;

[[noreturn]] void save_forever(const std::filesystem::path& path, int out) {
  auto store = open_store(path);
  if (!store) _exit(2);
  auto sid = open_session(**store, 1, "en", "pt");
  if (!sid) _exit(3);
  for (std::int64_t i = 0; i < 10'000'000; ++i) {
    std::string text = "caption " + std::to_string(i);
    auto id = save_caption(**store, {*sid, "audio", text, "legenda", "en", "pt", "gemini", i});
    if (!id) _exit(4);
    std::int64_t report[2] = {*id, i};
    if (write(out, report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(5);
  }
  _exit(0);
}

bool read_report(int fd, std::int64_t (&report)[2]) {
  std::size_t got = 0;
  auto* p = reinterpret_cast<char*>(report);
  while (got < sizeof report) {
    ssize_t n = read(fd, p + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A forked writer that reports each returned save on a pipe.
struct Writer {
  pid_t pid;
  int reports;  // the pipe's read end
};

Writer fork_writer(void (*body)(const std::filesystem::path&, int), const std::filesystem::path& path) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, -1};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    body(path, fds[1]);
  }
  close(fds[1]);
  return {child, fds[0]};
}

// Kills the writer and waits for it; it must not have ended by itself.
void kill_writer(const Writer& w) {
  ASSERT_EQ(kill(w.pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(w.pid, &status, 0), w.pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself with " << WEXITSTATUS(status);
}

TEST(CrashSafety, KilledWriterLosesNoReturnedCaption) {
  TempDir dir;
  const auto path = dir.path() / "tavro.db";
  for (int round = 0; round < 12; ++round) {
    const Writer writer = fork_writer(save_forever, path);
    ASSERT_GE(writer.pid, 0);

    std::set<std::pair<std::int64_t, std::int64_t>> returned;
    std::int64_t report[2];
    const std::size_t kill_after = 300 + 250 * static_cast<std::size_t>(round % 4);
    while (returned.size() < kill_after && read_report(writer.reports, report)) returned.insert({report[0], report[1]});
    kill_writer(writer);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Saves that returned between our last read and the kill are in the pipe still.
    while (read_report(writer.reports, report)) returned.insert({report[0], report[1]});
    close(writer.reports);
    ASSERT_GE(returned.size(), kill_after);

    {
      // Looked at before the store reopens, since opening repairs counts: the caption and its
      // session's count were saved together or not at all.
      RawDb raw(path);
      EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sessions s WHERE s.caption_count <> "
                           "(SELECT COUNT(*) FROM captures c WHERE c.session_id = s.id)"),
                "0")
          << "round " << round;
    }
    auto reopened = open_store(path);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    RawDb db(path);
    EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
    db.exec("INSERT INTO captures_fts(captures_fts) VALUES ('integrity-check')");
    for (const auto& [id, i] : returned) {
      ASSERT_EQ(db.scalar("SELECT original FROM captures WHERE id = " + std::to_string(id)),
                "caption " + std::to_string(i))
          << "round " << round;
    }
  }
}

// Where a writer of the loop below stops by itself and waits for its kill: at the n-th statement
// SQLite starts inside open_store, or at the n-th after open_store returned. 0: never.
struct Stop {
  bool in_open = false;
  int statement = 0;
};

// What the writer tells the loop about itself, on the same pipe as its returned saves.
constexpr std::int64_t kOpened = -1;
constexpr std::int64_t kStopped = -2;

void tell(int out, std::int64_t what, std::int64_t detail) {
  std::int64_t report[2] = {what, detail};
  if (write(out, report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(5);
}

// Sessions opened, filled and closed one after another, for the loop below; every returned
// save is reported as {id, i}.
[[noreturn]] void sessions_forever(const std::filesystem::path& path, int out, Stop stop) {
  testing::trace_new_connections();
  if (stop.in_open) testing::arm_statement_stop(stop.statement, [out] { tell(out, kStopped, 0); });
  auto store = open_store(path);
  if (!store) _exit(2);
  tell(out, kOpened, 0);
  if (!stop.in_open) testing::arm_statement_stop(stop.statement, [out] { tell(out, kStopped, 1); });
  std::int64_t i = 0;
  for (int s = 0; s < 100'000; ++s) {
    auto sid = open_session(**store, s, "en", "pt");
    if (!sid) _exit(3);
    for (int k = 0; k < 1 + s % 7; ++k, ++i) {
      std::string text = "caption " + std::to_string(i);
      auto id = save_caption(**store, {*sid, "audio", text, "legenda", "en", "pt", "gemini", i});
      if (!id) _exit(4);
      tell(out, *id, i);
    }
    if (!close_session(**store, *sid, s + 1)) _exit(6);
  }
  _exit(0);
}

Writer fork_sessions_writer(const std::filesystem::path& path, Stop stop) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, -1};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    sessions_forever(path, fds[1], stop);
  }
  close(fds[1]);
  return {child, fds[0]};
}

// Killed at every kind of moment, from its first instant on: while the store opens, migrates and
// heals what the previous round left (stopped at a chosen statement of the opening), at a chosen
// statement after it (inside a session's opening or closing, between a save's statements), and
// at whatever moment the kill lands after the k-th returned save. Each round checks that its kill
// landed where it meant to; over the rounds, no caption whose save returned is lost, and every
// reopening finds a sound database with no session left open.
TEST(CrashSafety, KilledAtAnyMomentLosesNothingAcrossTwentyRounds) {
  TempDir dir;
  const auto path = dir.path() / "tavro.db";
  // The statements open_store starts on a file it has nothing to migrate in: the stops inside
  // the opening cycle through them.
  int open_statements = 0;
  {
    const auto probe = dir.path() / "probe.db";
    ASSERT_TRUE(open_store(probe).ok());
    testing::trace_new_connections();
    testing::arm_statement_stop(0);
    ASSERT_TRUE(open_store(probe).ok());
    open_statements = testing::statement_trace().seen;
    testing::stop_tracing_new_connections();
    ASSERT_GT(open_statements, 0);
  }
  std::set<std::pair<std::int64_t, std::int64_t>> returned;
  for (int round = 0; round < 20; ++round) {
    enum { InOpen, AfterOpen, AfterSaves } kind = static_cast<decltype(kind)>(round % 3);
    Stop stop;
    if (kind == InOpen) stop = {true, 1 + (round / 3) % open_statements};
    if (kind == AfterOpen) stop = {false, 1 + round * 37 % 300};
    const std::size_t kill_after = kind == AfterSaves ? 20 + 60 * static_cast<std::size_t>(round / 3) : 0;
    const Writer writer = fork_sessions_writer(path, stop);
    ASSERT_GE(writer.pid, 0);

    // Read until the writer stops itself, or until it has returned the saves the kill is to follow.
    bool opened = false, stopped = false, stopped_opened = false;
    std::size_t saves = 0;
    std::int64_t report[2];
    auto take = [&] {
      if (report[0] == kOpened) {
        opened = true;
      } else if (report[0] == kStopped) {
        stopped = true;
        stopped_opened = report[1] != 0;
      } else {
        ++saves;
        returned.insert({report[0], report[1] + 1'000'000 * round});
      }
    };
    while (!stopped && (kind != AfterSaves || saves < kill_after) && read_report(writer.reports, report)) take();
    kill_writer(writer);
    ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "round " << round;
    while (read_report(writer.reports, report)) take();
    close(writer.reports);
    if (kind == AfterSaves) {
      ASSERT_GE(saves, kill_after) << "round " << round;
    } else {
      ASSERT_TRUE(stopped) << "round " << round << ": the writer never reached its stop";
      EXPECT_EQ(stopped_opened, kind == AfterOpen) << "round " << round;
      EXPECT_EQ(opened, kind == AfterOpen) << "round " << round;
    }

    auto reopened = open_store(path);
    ASSERT_TRUE(reopened.ok()) << "round " << round << ": " << reopened.error();
    reopened->reset();
    RawDb db(path);
    ASSERT_EQ(db.scalar("PRAGMA integrity_check"), "ok") << "round " << round;
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sessions WHERE ended_at IS NULL"), "0") << "round " << round;
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sessions s WHERE s.caption_count <> "
                        "(SELECT COUNT(*) FROM captures c WHERE c.session_id = s.id)"),
              "0")
        << "round " << round;
  }
  // Every round's returned saves, read back at the end.
  RawDb db(path);
  db.exec("INSERT INTO captures_fts(captures_fts) VALUES ('integrity-check')");
  std::size_t lost = 0;
  for (const auto& [id, tagged] : returned) {
    const auto i = tagged % 1'000'000;
    if (db.scalar("SELECT original FROM captures WHERE id = " + std::to_string(id)) != "caption " + std::to_string(i))
      ++lost;
  }
  EXPECT_GT(returned.size(), 0u);
  EXPECT_EQ(lost, 0u) << "of " << returned.size();
  std::cout << "[ kill loop] 20 rounds, " << returned.size() << " returned saves, " << lost << " lost\n";
}

}  // namespace
}  // namespace tavro::store
