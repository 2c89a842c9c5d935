// An upgraded file's new full-text index is built after opening, beside the old one: searches
// answer the same while it is built and after, captions saved meanwhile are found, a kill at
// any step leaves a sound file whose next opening finishes the build, and the finished file
// holds the same schema as a new one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "old_formats.hpp"
#include "store_fixture.hpp"
#include "tavro/store/index_build_gate.hpp"
#include "tavro/store/queries.hpp"

namespace tavro::store {
namespace {

using testing::RawDb;
using tavro::testing::TempDir;

constexpr int kCaptions = 40'000;

void write_version2(const std::filesystem::path& path) {
  RawDb db(path);
  db.exec(testing::kVersion1);
  db.exec(testing::kVersion2);
  db.exec("PRAGMA journal_mode = WAL");
  db.exec("INSERT INTO sessions (id, started_at, ended_at, caption_count) VALUES (1, 0, 1, " +
          std::to_string(kCaptions) + ")");
  db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kCaptions) +
          ") INSERT INTO captures (session_id, kind, original, translated, created_at) "
          "SELECT 1, 'audio', 'caption ' || i || CASE i % 7 WHEN 0 THEN ' of the morning' ELSE ' at night' END, "
          "'legenda número ' || i, i FROM n");
}

// Every object of the file with its text, rootpages aside.
std::string schema_of(const std::filesystem::path& path) {
  RawDb db(path);
  return db.scalar("SELECT group_concat(type || ' ' || name || ' ' || tbl_name || ' ' || COALESCE(sql, ''), char(10)) "
                   "FROM (SELECT * FROM sqlite_master WHERE name LIKE 'captures_%' OR name LIKE 'idx_captures_%' "
                   "OR type = 'trigger' ORDER BY name)") +
         "\n" + db.scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master ORDER BY name)");
}

std::string new_file_schema(const TempDir& dir) {
  const auto fresh = dir.path() / "fresh.db";
  EXPECT_TRUE(open_store(fresh).ok());
  return schema_of(fresh);
}

bool building(const std::filesystem::path& path) {
  return RawDb(path).scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'captures_fts_build'") == "1";
}

std::vector<std::int64_t> ids_of(HistoryStore& store, const char* query) {
  auto found = search(store, query, 100);
  EXPECT_TRUE(found.ok()) << query << ": " << (found ? "" : found.error());
  std::vector<std::int64_t> ids;
  if (found)
    for (const auto& row : *found) ids.push_back(row.id);
  return ids;
}

// Words, prefixes down to one letter, and a phrase, in both texts.
constexpr const char* kQueries[] = {"morning", "mor", "m", "legenda", "númer", "\"at night\"", "caption 3999"};

// Holds the background build before each step until the test lets steps through, so writes
// land beside known steps. Made before the store it holds and dropped after it.
class HeldBuild {
 public:
  HeldBuild() {
    set_index_build_gate([this](std::int64_t steps, std::stop_token stop) { pass(steps, std::move(stop)); });
  }
  ~HeldBuild() {
    set_index_build_gate({});
    release();
  }
  HeldBuild(const HeldBuild&) = delete;
  HeldBuild& operator=(const HeldBuild&) = delete;

  // Lets one more step through, to run beside whatever the caller does next.
  void let_one_through() {
    std::lock_guard lock(mutex_);
    ++allowed_;
    changed_.notify_all();
  }
  // Waits until every step let through is committed and the build waits at the gate again;
  // false when it never comes (a generous guard against a hang, not a timing).
  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(5), [&] { return waiting_ && committed_ == allowed_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    allowed_ = std::numeric_limits<std::int64_t>::max();
    changed_.notify_all();
  }

 private:
  void pass(std::int64_t steps, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    committed_ = steps;
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, stop, [&] { return steps < allowed_; });
    waiting_ = false;
  }

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::int64_t allowed_ = 0;
  std::int64_t committed_ = 0;
  bool waiting_ = false;
};

TEST(IndexBuild, SearchesAnswerTheSameDuringAndAfterAndCaptionsSavedMeanwhileAreFound) {
  TempDir dir;
  const auto path = dir.path() / "tavro.db";
  write_version2(path);
  HeldBuild build;
  std::vector<std::vector<std::int64_t>> before;
  {
    auto s = open_store(path);
    ASSERT_TRUE(s.ok()) << s.error();
    HistoryStore& store = **s;
    ASSERT_TRUE(building(path)) << "the upgrade built the whole index before opening";
    ASSERT_TRUE(build.wait_until_held()) << "the build never reached its gate";
    for (const char* q : kQueries) before.push_back(ids_of(store, q));
    // Saved, starred and removed beside the build's steps, behind where it has reached and ahead
    // of it; searched in the middle of it.
    auto sid = open_session(store, 5, "en", "pt");
    ASSERT_TRUE(sid.ok());
    for (int i = 0; i < 30; ++i) {
      build.let_one_through();
      ASSERT_TRUE(save_caption(store, {*sid, "audio", "zebra crossing " + std::to_string(i), "faixa", "en", "pt", "p", i}).ok());
      ASSERT_TRUE(set_starred(store, i == 0 ? 1 : i * 1000 - 500, true).ok());
      ASSERT_TRUE(set_starred(store, kCaptions - i * 300, true).ok());
      if (i == 15) {
        for (std::size_t q = 0; q < std::size(kQueries); ++q) EXPECT_EQ(ids_of(store, kQueries[q]), before[q]) << kQueries[q];
      }
      ASSERT_TRUE(build.wait_until_held()) << "step " << i;
    }
    ASSERT_TRUE(clear_session(store, *sid).ok());
    ASSERT_TRUE(save_caption(store, {std::nullopt, "vision", "zebra kept", "zebra", "en", "pt", "p", 9}).ok());
    ASSERT_TRUE(building(path)) << "the build ended before the writes above could overlap it";
    build.release();
    store.wait_for_background();
    EXPECT_FALSE(building(path));
    for (std::size_t i = 0; i < std::size(kQueries); ++i) EXPECT_EQ(ids_of(store, kQueries[i]), before[i]) << kQueries[i];
    auto zebra = search(store, "zeb", 100);
    ASSERT_TRUE(zebra.ok());
    ASSERT_EQ(zebra->size(), 1u);
    EXPECT_EQ((*zebra)[0].original, "zebra kept");
  }
  RawDb db(path);
  db.exec("INSERT INTO captures_fts(captures_fts, rank) VALUES ('integrity-check', 1)");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM captures_fts WHERE captures_fts MATCH 'caption'"),
            std::to_string(kCaptions + 0));
  EXPECT_EQ(schema_of(path), new_file_schema(dir));
}

// What a child of the loop below reports on its pipe: a returned save, or the build reaching
// its gate with so many steps committed.
constexpr std::int64_t kSaved = 1;
constexpr std::int64_t kAtStep = 2;

void tell(int out, std::int64_t what, std::int64_t detail) {
  std::int64_t report[2] = {what, detail};
  if (write(out, report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(5);
}

// Killed through the build, with captions being saved beside it: each round's child is killed
// while its build runs its n-th step (or waits right after it), so every kill lands inside the
// build. Every opening finds a sound file whose old index answers, the build resumes where the
// last committed step left it, and in the end it finishes with every caption found once.
TEST(IndexBuild, KilledMidBuildResumesAndFinishes) {
  TempDir dir;
  const auto path = dir.path() / "tavro.db";
  write_version2(path);
  std::string last_done = "0";
  for (std::int64_t steps : {1, 2, 4, 7}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      const int out = fds[1];
      set_index_build_gate([out, steps](std::int64_t committed, std::stop_token) {
        tell(out, kAtStep, committed);
        while (committed >= steps) pause();
      });
      auto s = open_store(path);
      if (!s) _exit(1);
      for (int i = 0;; ++i) {
        if (!save_caption(**s, {std::nullopt, "audio", "zebra " + std::to_string(i), "z", "en", "pt", "p", i})) _exit(2);
        tell(out, kSaved, i);
        usleep(1000);
      }
    }
    close(fds[1]);
    // Killed once a save has returned and the build has begun its last step of the round.
    bool saved = false;
    std::int64_t at_step = -1;
    std::int64_t report[2];
    while (!(saved && at_step >= steps - 1) && read(fds[0], report, sizeof report) == sizeof report) {
      if (report[0] == kSaved) saved = true;
      if (report[0] == kAtStep) at_step = report[1];
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
    ASSERT_TRUE(saved && at_step >= steps - 1) << "round " << steps;

    RawDb db(path);
    ASSERT_EQ(db.scalar("PRAGMA integrity_check"), "ok") << steps;
    db.exec("INSERT INTO captures_fts(captures_fts, rank) VALUES ('integrity-check', 1)");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM captures_fts WHERE captures_fts MATCH 'morning'"),
              std::to_string(kCaptions / 7));
    ASSERT_TRUE(building(path)) << "round " << steps << ": the kill landed after the build";
    const std::string done = db.scalar("SELECT done FROM captures_fts_build");
    if (steps > 1)
      EXPECT_GT(std::stoll(done), std::stoll(last_done)) << "round " << steps << ": no step of this round was kept";
    else
      EXPECT_GE(std::stoll(done), std::stoll(last_done)) << "the build started over";
    last_done = done;
  }

  auto s = open_store(path);
  ASSERT_TRUE(s.ok()) << s.error();
  (*s)->wait_for_background();
  EXPECT_FALSE(building(path));
  RawDb db(path);
  const std::string zebras = db.scalar("SELECT COUNT(*) FROM captures WHERE original LIKE 'zebra %'");
  EXPECT_NE(zebras, "0");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM captures_fts WHERE captures_fts MATCH 'zeb*'"), zebras);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM captures_fts WHERE captures_fts MATCH 'morning'"),
            std::to_string(kCaptions / 7));
  db.exec("INSERT INTO captures_fts(captures_fts, rank) VALUES ('integrity-check', 1)");
  s->reset();
  EXPECT_EQ(schema_of(path), new_file_schema(dir));
}

}  // namespace
}  // namespace tavro::store
