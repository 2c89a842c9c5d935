#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "old_formats.hpp"
#include "statement_stop.hpp"
#include "store_fixture.hpp"
#include "tavro/store/history_store.hpp"
#include "tavro/store/queries.hpp"

namespace tavro::store {
namespace {

using testing::RawDb;
using testing::kVersion1;
using testing::kVersion2;
using tavro::testing::TempDir;
using tavro::testing::read_file;

std::string objects(RawDb& db, const char* type) {
  sqlite3_stmt* s = nullptr;
  std::string sql = std::string("SELECT name FROM sqlite_master WHERE type = '") + type +
                    "' AND name NOT LIKE 'sqlite_%' AND name NOT LIKE '%fts_%' ORDER BY name";
  sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr);
  std::string out;
  while (sqlite3_step(s) == SQLITE_ROW) {
    if (!out.empty()) out += ',';
    out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  }
  sqlite3_finalize(s);
  return out;
}

TEST(OpenStore, NewFileInMissingFolderComesOutAtVersion3WithTheWholeSchema) {
  TempDir dir;
  auto path = dir.path() / "a" / "b" / "tavro.db";
  {
    auto s = open_store(path);
    ASSERT_TRUE(s.ok()) << s.error();
  }
  RawDb db(path);
  EXPECT_EQ(db.scalar("PRAGMA user_version"), "3");
  EXPECT_EQ(db.scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(objects(db, "table"), "captures,captures_fts,lesson_turns,lesson_turns_fts,lessons,sessions");
  EXPECT_EQ(objects(db, "index"),
            "idx_captures_created,idx_captures_longest,idx_captures_session,idx_captures_subject,"
            "idx_lessons_created,idx_turns_lesson");
  EXPECT_EQ(objects(db, "trigger"), "captures_ad,captures_ai,captures_au,lt_ad,lt_ai");
}

TEST(OpenStore, Version1FileMigratesWithNothingLost) {
  TempDir dir;
  auto path = dir.path() / "tavro.db";
  {
    RawDb db(path);
    db.exec(kVersion1);
    db.exec("INSERT INTO sessions (id, started_at, ended_at, from_lang, to_lang, caption_count, summary, summary_at)"
            " VALUES (7, 100, 900, 'en', 'pt', 2, 'resumo', 950)");
    db.exec("INSERT INTO captures (session_id, kind, original, translated, from_lang, to_lang, provider, starred, created_at)"
            " VALUES (7, 'audio', 'good morning', 'bom dia', 'en', 'pt', 'gemini', 1, 200),"
            "        (7, 'audio', 'see you', 'até logo', 'en', 'pt', 'gemini', 0, 300),"
            "        (NULL, 'vision', 'menu', 'cardápio', 'auto', 'pt', 'ollama', 0, 400)");
  }
  auto s = open_store(path);
  ASSERT_TRUE(s.ok()) << s.error();
  auto& store = **s;

  auto caps = list_captures(store, 7);
  ASSERT_TRUE(caps.ok());
  ASSERT_EQ(caps->size(), 2u);
  EXPECT_EQ((*caps)[0].original, "good morning");
  EXPECT_TRUE((*caps)[0].starred);
  EXPECT_EQ((*caps)[1].translated, "até logo");
  auto sessions = list_sessions(store, 100, 0);
  ASSERT_TRUE(sessions.ok());
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ((*sessions)[0].ended_at, 900);  // closed sessions are not healed
  EXPECT_TRUE((*sessions)[0].has_summary);
  // The full-text index written by the old file still answers.
  auto found = search(store, "card", 10);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].kind, "vision");

  RawDb db(path);
  EXPECT_EQ(db.scalar("PRAGMA user_version"), "3");
  EXPECT_EQ(db.count("lessons"), 0);
  EXPECT_EQ(db.count("captures"), 3);
}

// A file at version 2 gains the indexes behind the session list and a full-text index with
// short prefixes, with everything in it kept and answered as before; an upgrade that cannot finish leaves the file as it was.
TEST(OpenStore, Version2FileGainsTheSessionIndexesWithNothingLost) {
  TempDir dir;
  auto path = dir.path() / "tavro.db";
  const std::string long_text = "a translation that is long enough to be the subject";
  auto write_v2 = [&](const std::filesystem::path& p) {
    RawDb db(p);
    db.exec(kVersion1);
    db.exec(kVersion2);
    db.exec("INSERT INTO sessions (id, started_at, ended_at, caption_count) VALUES (1, 100, 900, 3), (2, 200, 950, 1)");
    db.exec("INSERT INTO captures (session_id, kind, original, translated, starred, created_at) VALUES "
            "(1, 'audio', 'late long', '" + long_text + " later', 0, 700),"
            "(1, 'audio', 'early long', '" + long_text + "', 1, 300),"
            "(1, 'audio', 'short', 'curta', 0, 500),"
            "(2, 'vision', 'menu', 'cardápio', 0, 400)");
    db.exec("INSERT INTO lessons (started_at, mood_id, mode, created_at) VALUES (10, 'calm', 'text', 10)");
  };
  write_v2(path);
  {
    auto s = open_store(path);
    ASSERT_TRUE(s.ok()) << s.error();
    auto sessions = list_sessions(**s, 10, 0);
    ASSERT_TRUE(sessions.ok()) << sessions.error();
    ASSERT_EQ(sessions->size(), 2u);
    EXPECT_EQ((*sessions)[0].assunto, "cardápio");
    EXPECT_EQ((*sessions)[1].assunto, long_text);  // the earliest by time, not the first written
    auto found = search(**s, "long", 10);
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0].created_at, 700);
    EXPECT_TRUE((*found)[1].starred);
    (*s)->wait_for_background();
  }
  RawDb db(path);
  EXPECT_EQ(db.scalar("PRAGMA user_version"), "3");
  EXPECT_EQ(objects(db, "index"),
            "idx_captures_created,idx_captures_longest,idx_captures_session,idx_captures_subject,"
            "idx_lessons_created,idx_turns_lesson");
  EXPECT_EQ(db.count("captures"), 4);
  EXPECT_EQ(db.count("lessons"), 1);
  EXPECT_NE(db.scalar("SELECT sql FROM sqlite_master WHERE name = 'captures_fts'").find("prefix='1 2 3', columnsize=0"),
            std::string::npos);
  // The upgrade ran under a rollback journal; the file is back on its write-ahead log.
  EXPECT_EQ(db.scalar("PRAGMA journal_mode"), "wal");
  // The rebuilt index answers every caption, and the triggers keep it current.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM captures_fts WHERE captures_fts MATCH '\"car\"*'"), "1");
  db.exec("INSERT INTO captures (kind, original, translated, created_at) VALUES ('audio', 'cable', 'cabo', 800)");
  db.exec("UPDATE captures SET starred = 1 WHERE original = 'menu'");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM captures_fts WHERE captures_fts MATCH '\"ca\"*'"), "2");
  db.exec("INSERT INTO captures_fts(captures_fts, rank) VALUES ('integrity-check', 1)");

  // An index of that name already there: the upgrade fails whole and the file stays at 2.
  auto clash = dir.path() / "clash.db";
  write_v2(clash);
  RawDb(clash).exec("CREATE INDEX idx_captures_longest ON captures(kind)");
  auto r = open_store(clash);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("migração v3: ", 0), 0u) << r.error();
  RawDb after(clash);
  EXPECT_EQ(after.scalar("PRAGMA user_version"), "2");
  EXPECT_EQ(after.scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(objects(after, "index"),
            "idx_captures_created,idx_captures_longest,idx_captures_session,idx_lessons_created,idx_turns_lesson");
}

// The upgrade of a large file runs under a rollback journal. Killed at any statement of it, up
// to its commit, the file is the version-2 file it was, whole and sound, and the next opening
// upgrades it.
TEST(OpenStore, UpgradeKilledMidwayLeavesTheVersion2FileWhole) {
  TempDir dir;
  const auto path = dir.path() / "tavro.db";
  constexpr int kCaptions = 40'000;
  {
    RawDb db(path);
    db.exec(kVersion1);
    db.exec(kVersion2);
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("INSERT INTO sessions (id, started_at, ended_at, caption_count) VALUES (1, 0, 1, " +
            std::to_string(kCaptions) + ")");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kCaptions) +
            ") INSERT INTO captures (session_id, kind, original, translated, created_at) "
            "SELECT 1, 'audio', 'caption number ' || i || ' of the morning', 'legenda número ' || i, i FROM n");
  }
  // The statements from the announcement to the upgrade's commit, counted on a copy.
  int commit_at = 0;
  {
    const auto copy = dir.path() / "copy.db";
    std::filesystem::copy_file(path, copy);
    testing::trace_new_connections();
    auto s = open_store(copy, OpenSessions::Heal, [&] {
      testing::arm_statement_stop(0, {}, [&](int seen, const char* sql) {
        if (commit_at == 0 && sql && std::string_view(sql).starts_with("COMMIT")) commit_at = seen;
      });
    });
    testing::stop_tracing_new_connections();
    ASSERT_TRUE(s.ok()) << s.error();
    s->reset();
    ASSERT_GT(commit_at, 2);
  }
  // Stopped before the first statement, in the middle of building the indexes, and right
  // before the commit.
  for (int at : {1, commit_at / 3, 2 * commit_at / 3, commit_at}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      testing::trace_new_connections();
      auto s = open_store(path, OpenSessions::Heal, [&] {
        testing::arm_statement_stop(at, [&] { (void)!write(fds[1], "s", 1); });
      });
      _exit(s.ok() ? 0 : 1);
    }
    close(fds[1]);
    char stopped = 0;
    const bool reached = read(fds[0], &stopped, 1) == 1;
    close(fds[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(reached) << "statement " << at << ": the upgrade ended before it";
    RawDb db(path);
    EXPECT_EQ(db.scalar("PRAGMA user_version"), "2") << at;
    EXPECT_EQ(db.scalar("SELECT sql FROM sqlite_master WHERE name = 'captures_fts'").find("prefix"),
              std::string::npos);
    EXPECT_EQ(objects(db, "index"), "idx_captures_created,idx_captures_session,idx_lessons_created,idx_turns_lesson");
    EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok") << at;
    EXPECT_EQ(db.count("captures"), kCaptions);
    db.exec("INSERT INTO captures_fts(captures_fts, rank) VALUES ('integrity-check', 1)");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM captures_fts WHERE captures_fts MATCH 'morning'"),
              std::to_string(kCaptions));
  }
  auto s = open_store(path);
  ASSERT_TRUE(s.ok()) << s.error();
  auto found = search(**s, "num", 5);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->size(), 5u);
  RawDb db(path);
  EXPECT_EQ(db.scalar("PRAGMA user_version"), "3");
  EXPECT_EQ(db.scalar("PRAGMA journal_mode"), "wal");
}

// Only a file an earlier version wrote announces its upgrade, before the upgrade runs.
TEST(OpenStore, OnlyAnOlderFileAnnouncesItsUpgrade) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<const char*> scripts;
    bool announced;
  } cases[] = {{"new.db", {}, false}, {"v1.db", {kVersion1}, true}, {"v2.db", {kVersion1, kVersion2}, true}};
  for (const auto& c : cases) {
    const auto path = dir.path() / c.name;
    if (!c.scripts.empty()) {
      RawDb db(path);
      for (const char* script : c.scripts) db.exec(script);
    }
    std::string version_seen;
    auto s = open_store(path, OpenSessions::Heal, [&] { version_seen = RawDb(path).scalar("PRAGMA user_version"); });
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(!version_seen.empty(), c.announced) << c.name;
    if (c.announced) {
      EXPECT_NE(version_seen, "3") << c.name;
    }
    s->reset();
    bool again = false;
    ASSERT_TRUE(open_store(path, OpenSessions::Heal, [&] { again = true; }).ok());
    EXPECT_FALSE(again) << c.name;
  }
}

// A file a newer program wrote may mean something else by every table: it is refused before
// anything touches it (no session healed, no journal mode set), and its bytes stay as they were.
TEST(OpenStore, AFileOfANewerVersionIsRefusedAndLeftAsItWas) {
  TempDir dir;
  auto path = dir.path() / "tavro.db";
  {
    auto s = open_store(path);
    ASSERT_TRUE(s.ok()) << s.error();
    ASSERT_TRUE(open_session(**s, 1000, "en", "pt").ok());  // left open, as by a killed run
  }
  {
    RawDb db(path);
    db.exec("PRAGMA journal_mode = DELETE");
    db.exec("PRAGMA user_version = 4");
  }
  const std::string before = read_file(path);
  for (auto sessions : {OpenSessions::Heal, OpenSessions::Leave}) {
    auto r = open_store(path, sessions);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "arquivo da versão 4, mais nova que a 3 que este programa lê; o arquivo fica como está");
  }
  EXPECT_EQ(read_file(path), before);
  EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
  RawDb db(path);
  EXPECT_EQ(db.scalar("SELECT ended_at FROM sessions"), "NULL");

  // The version this program writes opens as ever, without running a script.
  db.exec("PRAGMA user_version = 3");
  ASSERT_TRUE(open_store(path).ok());
  EXPECT_EQ(db.scalar("PRAGMA user_version"), "3");
}

TEST(OpenStore, FailuresNameTheirStepAndLeaveTheFileAsItWas) {
  TempDir dir;
  // Version 0 with a sessions table already there: the first script fails whole.
  auto clash = dir.path() / "clash.db";
  {
    RawDb db(clash);
    db.exec("CREATE TABLE sessions (x INTEGER)");
  }
  auto r = open_store(clash);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("migração v1: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("already exists"), std::string::npos) << r.error();
  {
    RawDb db(clash);
    EXPECT_EQ(db.scalar("PRAGMA user_version"), "0");
    EXPECT_EQ(objects(db, "table"), "sessions");
  }

  auto junk = dir.path() / "junk.db";
  {
    FILE* f = fopen(junk.c_str(), "wb");
    std::string text(4096, 'x');
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  r = open_store(junk);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("ler user_version: ", 0), 0u) << r.error();
  EXPECT_EQ(read_file(junk), std::string(4096, 'x'));

  // A plain file where the folder should be.
  auto blocker = dir.path() / "blocker";
  fclose(fopen(blocker.c_str(), "wb"));
  r = open_store(blocker / "sub" / "tavro.db");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("criar dir do store: ", 0), 0u) << r.error();
}

TEST(OpenStore, TheHistoryAndItsJournalsAreTheAccountsAloneWhateverTheUmask) {
  TempDir dir;
  auto mode = [](const std::filesystem::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777u;
  };
  const auto path = dir.path() / "made" / "tavro.db";
  const mode_t old = ::umask(0);
  {
    auto s = open_store(path);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(mode(path.native() + "-wal"), 0600u);
    EXPECT_EQ(mode(path.parent_path()), 0700u);
  }
  // A file an earlier version left readable to others is narrowed when it is opened again.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  {
    auto s = open_store(path);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(mode(path), 0600u);
  }
  ::umask(old);
}

TEST(OpenStore, HealsSessionsAnEarlierRunLeftOpen) {
  TempDir dir;
  auto path = dir.path() / "tavro.db";
  std::int64_t with_captions = 0, empty = 0, closed = 0;
  {
    auto s = open_store(path);
    ASSERT_TRUE(s.ok());
    with_captions = *open_session(**s, 1000, "en", "pt");
    empty = *open_session(**s, 2000, "auto", "pt");
    closed = *open_session(**s, 3000, "en", "pt");
    for (std::int64_t at : {1500, 1900, 1700})
      ASSERT_TRUE(save_caption(**s, {with_captions, "audio", "a", "b", "en", "pt", "p", at}).ok());
    // A loose capture later than everything must not count for any session.
    ASSERT_TRUE(save_caption(**s, {std::nullopt, "vision", "a", "b", "auto", "pt", "p", 99999}).ok());
    ASSERT_TRUE(close_session(**s, closed, 3500).ok());
  }
  ASSERT_TRUE(open_store(path).ok());
  RawDb db(path);
  auto ended = [&](std::int64_t id) {
    return db.scalar("SELECT ended_at FROM sessions WHERE id = " + std::to_string(id));
  };
  EXPECT_EQ(ended(with_captions), "1900");
  EXPECT_EQ(ended(empty), "2000");
  EXPECT_EQ(ended(closed), "3500");
}

// A copy that is not the single instance may be running beside the owner of an open session;
// it opens the file without closing or recounting anything.
TEST(OpenStore, LeavesOpenSessionsAloneWhenAskedTo) {
  TempDir dir;
  auto path = dir.path() / "tavro.db";
  std::int64_t open = 0;
  {
    auto s = open_store(path);
    ASSERT_TRUE(s.ok());
    open = *open_session(**s, 1000, "en", "pt");
    ASSERT_TRUE(save_caption(**s, {open, "audio", "a", "b", "en", "pt", "p", 1500}).ok());
  }
  RawDb db(path);
  db.exec("UPDATE sessions SET caption_count = 7");
  ASSERT_TRUE(open_store(path, OpenSessions::Leave).ok());
  EXPECT_EQ(db.scalar("SELECT ended_at FROM sessions WHERE id = " + std::to_string(open)), "NULL");
  EXPECT_EQ(db.scalar("SELECT caption_count FROM sessions"), "7");
}

// Counts left short by a kill mid-save in files written before the save was one transaction,
// in open and already closed sessions alike, are repaired; correct counts stay as they are.
TEST(OpenStore, RepairsCaptionCountsThatDisagreeWithTheCaptions) {
  TempDir dir;
  auto path = dir.path() / "tavro.db";
  std::int64_t short_open = 0, short_closed = 0, lost_only = 0, right = 0;
  {
    auto s = open_store(path);
    ASSERT_TRUE(s.ok());
    short_open = *open_session(**s, 1000, "en", "pt");
    short_closed = *open_session(**s, 2000, "en", "pt");
    lost_only = *open_session(**s, 3000, "en", "pt");
    right = *open_session(**s, 4000, "en", "pt");
    for (auto id : {short_open, short_open, short_closed, short_closed, short_closed, lost_only, right, right})
      ASSERT_TRUE(save_caption(**s, {id, "audio", "a", "b", "en", "pt", "p", 5000}).ok());
    ASSERT_TRUE(close_session(**s, short_closed, 6000).ok());
    ASSERT_TRUE(close_session(**s, lost_only, 6000).ok());
    ASSERT_TRUE(close_session(**s, right, 6000).ok());
  }
  {
    RawDb db(path);
    db.exec("UPDATE sessions SET caption_count = caption_count - 1 WHERE id IN (" + std::to_string(short_open) +
            "," + std::to_string(short_closed) + "," + std::to_string(lost_only) + ")");
  }
  auto s = open_store(path);
  ASSERT_TRUE(s.ok());
  RawDb db(path);
  auto count = [&](std::int64_t id) {
    return db.scalar("SELECT caption_count FROM sessions WHERE id = " + std::to_string(id));
  };
  EXPECT_EQ(count(short_open), "2");
  EXPECT_EQ(count(short_closed), "3");
  EXPECT_EQ(count(lost_only), "1");
  EXPECT_EQ(count(right), "2");
  // The session whose only caption had gone uncounted is listed again.
  auto sessions = list_sessions(**s, 10, 0);
  ASSERT_TRUE(sessions.ok());
  EXPECT_EQ(sessions->size(), 4u);
}

}  // namespace
}  // namespace tavro::store
