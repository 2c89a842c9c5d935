/*
 * Checks what the store's writes leave behind: session counts, captions that outlive their
 * session, starring, clearing, concurrent saves and error texts. The tests write through the store
 * and then mostly look at the file through a second raw connection, which sees committed data
 * alone, so a write left in an open transaction would show up as missing. That same connection is
 * used to break the schema on purpose, with a trigger or dropped tables, to force failures.
 */
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/store/lessons.hpp"
#include "tavro/store/queries.hpp"

namespace tavro::store {
namespace {

using testing::RawDb;
using testing::StoreTest;

class WritesTest : public StoreTest {
 protected:
  // A test's sink may hold a reference to its local vector. Clearing it here keeps later tests,
  // and the closing of this test's store, from writing to a vector that is gone.
  void TearDown() override { set_diag_sink({}); }
};

TEST_F(WritesTest, CaptionsCountOnTheirSessionOnly) {
  auto sid = session();
  caption(sid, "one", "um", 10);
  caption(sid, "two", "dois", 20);
  caption(std::nullopt, "snip", "recorte", 30, "vision");
  RawDb db(path());
  EXPECT_EQ(db.scalar("SELECT caption_count FROM sessions WHERE id = " + std::to_string(sid)), "2");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM captures WHERE session_id IS NULL"), "1");
  // LIMIT 1 needs no order here: the three rows share these values, so whichever comes first gives
  // the same text.
  EXPECT_EQ(db.scalar("SELECT from_lang || to_lang || provider || starred FROM captures LIMIT 1"),
            "enpttavro-cloud0");
}

TEST_F(WritesTest, CaptionOfADeletedSessionIsKeptWithoutOne) {
  std::vector<std::string> lines;
  set_diag_sink([&](std::string_view l) { lines.emplace_back(l); });
  auto sid = session();
  caption(sid, "before", "antes", 10);
  ASSERT_TRUE(clear_session(store(), sid).ok());

  // The session id no longer exists, so the first insert breaks the foreign key. The save must
  // then succeed with a null session and report the fallback in exactly one diagnostic line.
  auto id = save_caption(store(), {sid, "audio", "after", "depois", "en", "pt", "gemini", 20});
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[store] sessao " + std::to_string(sid) + " nao existe mais (", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find("FOREIGN KEY constraint failed); salvando legenda avulsa"), std::string::npos)
      << lines[0];
  RawDb db(path());
  // scalar() answers "NULL" for a null value but an empty string for no row, so this also proves
  // that the caption was stored.
  EXPECT_EQ(db.scalar("SELECT session_id FROM captures WHERE id = " + std::to_string(*id)), "NULL");
  EXPECT_EQ(db.count("captures"), 1);  // the session's own caption went with it
  // Closing the vanished session changes nothing and succeeds.
  EXPECT_TRUE(close_session(store(), sid, 99).ok());
}

TEST_F(WritesTest, StarringKeepsSearchWorkingAndUnknownIdsSucceed) {
  auto id = caption(std::nullopt, "weather report", "previsão do tempo", 10);
  ASSERT_TRUE(set_starred(store(), id, true).ok());
  ASSERT_TRUE(set_starred(store(), 4242, true).ok());
  auto starred = list_starred(store(), 10);
  ASSERT_TRUE(starred.ok());
  ASSERT_EQ(starred->size(), 1u);
  // Updating the row must leave it findable by a prefix, once, and search must return the new
  // starred value.
  auto found = search(store(), "weath", 10);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_TRUE((*found)[0].starred);
  ASSERT_TRUE(set_starred(store(), id, false).ok());
  EXPECT_EQ(RawDb(path()).scalar("SELECT starred FROM captures"), "0");
}

TEST_F(WritesTest, ClearAllEmptiesEverythingAndIdsStartOver) {
  auto sid = session();
  caption(sid, "hello", "olá", 10);
  caption(std::nullopt, "snip", "recorte", 11, "vision");
  auto lesson = start_lesson(store(), {100, "en", "pt", "A2", "calm", std::nullopt, "text", 15, "cloud"});
  ASSERT_TRUE(lesson.ok());
  ASSERT_TRUE(append_lesson_turn(store(), *lesson, "tutor", "Hi there", "warmup", 101).ok());

  ASSERT_TRUE(clear_all(store()).ok());
  RawDb db(path());
  for (const char* t : {"captures", "sessions", "lessons", "lesson_turns"}) EXPECT_EQ(db.count(t), 0) << t;
  // External-content indexes read through to their tables, so ask the index itself.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM captures_fts WHERE captures_fts MATCH 'hello'"), "0");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM lesson_turns_fts WHERE lesson_turns_fts MATCH 'there'"), "0");
  // Before the clear, the session had id 1 and the captions 1 and 2. Id counters that survived it
  // would give 2 and 3 here.
  EXPECT_EQ(session(), 1);
  EXPECT_EQ(caption(std::nullopt, "x", "y", 1), 1);
}

TEST_F(WritesTest, FailedClearAllRollsBackAndLeavesTheStoreUsable) {
  auto sid = session();
  caption(sid, "keep me", "fique", 10);
  // The trigger below fires once per deleted row, so without a lesson clear_all would meet no
  // failure.
  ASSERT_TRUE(start_lesson(store(), {100, "en", "pt", std::nullopt, "calm", std::nullopt, "text", 15, "cloud"}).ok());
  {
    RawDb db(path());
    // ABORT undoes the failing statement but leaves the transaction open, so clear_all has to roll
    // back by itself. The message given here becomes the error text after the operation's name.
    db.exec("CREATE TRIGGER no_lesson_delete BEFORE DELETE ON lessons BEGIN SELECT RAISE(ABORT, 'locked'); END;");
  }
  auto r = clear_all(store());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "clear_all: locked");

  // Nothing was deleted, and later writes are committed on their own: another connection
  // sees them at once.
  auto later = caption(sid, "after", "depois", 20);
  // If the failed clear had left its transaction open, the later caption would be invisible here
  // and the count would be 1 instead of 2.
  RawDb db(path());
  EXPECT_EQ(db.count("captures"), 2);
  EXPECT_EQ(db.count("sessions"), 1);
  EXPECT_EQ(db.scalar("SELECT original FROM captures WHERE id = " + std::to_string(later)), "after");
  db.exec("DROP TRIGGER no_lesson_delete");
  EXPECT_TRUE(clear_all(store()).ok());
  EXPECT_EQ(db.count("captures"), 0);
}

// The connection runs without SQLite's own locking: the store's mutex is all that keeps
// threads apart.
TEST_F(WritesTest, ThreadsSavingAndReadingAtOnceAllLand) {
  auto sid = session();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        std::string text = "t" + std::to_string(t) + " n" + std::to_string(i);
        EXPECT_TRUE(save_caption(store(), {sid, "audio", text, "x", "en", "pt", "p", i}).ok());
        EXPECT_TRUE(search(store(), "t" + std::to_string(t), 5).ok());
      }
    });
  }
  for (auto& th : threads) th.join();
  RawDb db(path());
  EXPECT_EQ(db.count("captures"), 400);
  // Four threads save 100 captions each. A count equal to the number of rows shows that no
  // increment was lost between threads.
  EXPECT_EQ(db.scalar("SELECT caption_count FROM sessions"), "400");
}

TEST_F(WritesTest, FailingWritesCarryTheirOperationsName) {
  // The tables go while the store is already open, so opening succeeds and each later call fails
  // on a missing table.
  RawDb(path()).exec("DROP TABLE lesson_turns; DROP TABLE lessons; DROP TABLE captures; DROP TABLE sessions;");
  struct Case {
    const char* prefix;
    Status<> status;
  };
  auto save = save_caption(store(), {std::nullopt, "audio", "a", "b", "en", "pt", "p", 1});
  auto open = open_session(store(), 1, "en", "pt");
  ASSERT_FALSE(save.ok());
  ASSERT_FALSE(open.ok());
  EXPECT_EQ(save.error(), "save_caption: no such table: captures");
  EXPECT_EQ(open.error(), "open_session: no such table: sessions");
  // The calls run while the list is built, each against the same broken schema, so one failed
  // operation must not keep the next from reporting under its own name.
  std::vector<Case> cases;
  cases.push_back({"close_session: ", close_session(store(), 1, 2)});
  cases.push_back({"clear_session: ", clear_session(store(), 1)});
  cases.push_back({"set_starred: ", set_starred(store(), 1, true)});
  cases.push_back({"set_summary: ", set_summary(store(), 1, "s", 2)});
  cases.push_back({"clear_all: ", clear_all(store())});
  for (auto& c : cases) {
    ASSERT_FALSE(c.status.ok()) << c.prefix;
    EXPECT_EQ(c.status.error().rfind(c.prefix, 0), 0u) << c.status.error();
  }
  // Reads answer the database's message alone.
  auto listed = list_captures(store(), 1);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "no such table: captures");
}

}  // namespace
}  // namespace tavro::store
