// An upgraded file's new full-text index is built after opening, beside the old one: searches
// answer the same while it is built and after, captions saved meanwhile are found, a kill at
// any moment leaves a sound file whose next opening finishes the build, and the finished file
// holds the same schema as a new one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "old_formats.hpp"
#include "store_fixture.hpp"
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

TEST(IndexBuild, SearchesAnswerTheSameDuringAndAfterAndCaptionsSavedMeanwhileAreFound) {
  TempDir dir;
  const auto path = dir.path() / "tavro.db";
  write_version2(path);
  std::vector<std::vector<std::int64_t>> before;
  {
    auto s = open_store(path);
    ASSERT_TRUE(s.ok()) << s.error();
    HistoryStore& store = **s;
    ASSERT_TRUE(building(path)) << "the upgrade built the whole index before opening";
    for (const char* q : kQueries) before.push_back(ids_of(store, q));
    // Saved, starred and removed while the build runs, before and behind where it has reached.
    auto sid = open_session(store, 5, "en", "pt");
    ASSERT_TRUE(sid.ok());
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(save_caption(store, {*sid, "audio", "zebra crossing " + std::to_string(i), "faixa", "en", "pt", "p", i}).ok());
      ASSERT_TRUE(set_starred(store, 1 + i * (kCaptions / 30), true).ok());
      usleep(2000);
    }
    ASSERT_TRUE(clear_session(store, *sid).ok());
    ASSERT_TRUE(save_caption(store, {std::nullopt, "vision", "zebra kept", "zebra", "en", "pt", "p", 9}).ok());
    EXPECT_TRUE(building(path)) << "the build ended before the writes above could overlap it";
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

// Killed at moments through the build, with captions being saved beside it: every opening finds
// a sound file whose old index answers, the build resumes, and in the end it finishes with
// every caption found once.
TEST(IndexBuild, KilledMidBuildResumesAndFinishes) {
  TempDir dir;
  const auto path = dir.path() / "tavro.db";
  write_version2(path);
  int killed_building = 0;
  std::string last_done = "0";
  for (int delay_ms : {30, 120, 250, 400}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      auto s = open_store(path);
      if (!s) _exit(1);
      (void)!write(fds[1], "o", 1);
      for (int i = 0;; ++i) {
        if (!save_caption(**s, {std::nullopt, "audio", "zebra " + std::to_string(i), "z", "en", "pt", "p", i})) _exit(2);
        usleep(1000);
      }
    }
    close(fds[1]);
    char opened = 0;
    ASSERT_EQ(read(fds[0], &opened, 1), 1);
    close(fds[0]);
    usleep(static_cast<useconds_t>(delay_ms) * 1000);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);

    RawDb db(path);
    ASSERT_EQ(db.scalar("PRAGMA integrity_check"), "ok") << delay_ms;
    db.exec("INSERT INTO captures_fts(captures_fts, rank) VALUES ('integrity-check', 1)");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM captures_fts WHERE captures_fts MATCH 'morning'"),
              std::to_string(kCaptions / 7));
    if (building(path)) {
      ++killed_building;
      const std::string done = db.scalar("SELECT done FROM captures_fts_build");
      EXPECT_GE(std::stoll(done), std::stoll(last_done)) << "the build started over";
      last_done = done;
    }
  }
  EXPECT_GT(killed_building, 0) << "no kill landed inside the build";
  EXPECT_GT(std::stoll(last_done), 0) << "no kill landed after the build had progressed";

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
