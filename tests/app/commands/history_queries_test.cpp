/*
 * Runs the history commands against a SQLite store and checks their limits, paging, export and
 * clearing, and what they answer when there is no store. The fixture builds an `AppState` over the
 * store that `StoreTest` prepares. Tests add a few rows through the `session` and `caption`
 * helpers, or thousands by SQL through `RawDb` on the same database file, and then read them back
 * through the commands. The last test uses no fixture and builds its states without a store.
 */
#include "tavro/commands/history_queries.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "store_fixture.hpp"
#include "tavro/commands/history_export_save.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/app/app_state.hpp"
#include "tavro/core/event_sink.hpp"
#include "tavro/store/queries.hpp"

namespace tavro::app {
namespace {

using namespace tavro::commands;

using store::testing::RawDb;
using store::testing::StoreTest;

class HistoryCommandsTest : public StoreTest {
 protected:
  // The base must run first: it prepares the `store_` that is handed to `AppState` here.
  void SetUp() override {
    StoreTest::SetUp();
    state_ = std::make_unique<AppState>(PipelineConfig{}, store_, sink_, shell_);
  }
  RecordingSink sink_;
  WindowOps shell_;
  std::unique_ptr<AppState> state_;
};

TEST_F(HistoryCommandsTest, DefaultLimitsAndPaging) {
  for (int i = 1; i <= 12; ++i) caption(session(i), "s" + std::to_string(i), "t", i);
  // 310 rows are more than both default limits checked below, 300 for a kind and 200 for a search,
  // so each default visibly cuts the list.
  for (int i = 0; i < 310; ++i) caption(std::nullopt, "word", "t", 1000 + i, "vision");

  auto sessions = history_list_sessions(*state_, std::nullopt, std::nullopt);
  ASSERT_TRUE(sessions.ok());
  EXPECT_EQ(sessions->size(), 12u);
  auto page = history_list_sessions(*state_, 5, 5);
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->size(), 5u);
  EXPECT_EQ((*page)[0]["started_at"], 7);  // newest first: 12..8 skipped
  EXPECT_EQ(history_list_kind(*state_, "vision", std::nullopt)->size(), 300u);
  // An explicit limit may go above the default: 305 is answered in full, not cut to 300.
  EXPECT_EQ(history_list_kind(*state_, "vision", 305)->size(), 305u);
  EXPECT_EQ(history_search(*state_, "word", std::nullopt)->size(), 200u);
  // The ids are literal: in a fresh database the first session and the first capture both get id
  // 1, which is the "s1" row.
  auto one = history_list_captures(*state_, 1);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0]["original"], "s1");
  ASSERT_TRUE(history_set_starred(*state_, 1, true)->is_null());
  EXPECT_EQ(history_list_starred(*state_, std::nullopt)->size(), 1u);
  EXPECT_EQ(history_export(*state_, 1, "txt").value(), "s1\nt\n\n");
}

// SQLite reads a negative limit as none: no list answers more than its bound, however many
// rows the history holds and whatever limit the page sends.
TEST_F(HistoryCommandsTest, EveryListIsBounded) {
  const auto rows = std::to_string(kMaxHistoryRows + 5);
  // Each session gets one capture, and each capture is starred, of kind vision and contains
  // "word". The same rows therefore overfill all four lists by five.
  RawDb(path()).exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + rows + ") "
                     "INSERT INTO sessions (id, started_at, ended_at, caption_count) SELECT i, i, i, 1 FROM n; "
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + rows + ") "
                     "INSERT INTO captures (session_id, kind, original, translated, starred, created_at) "
                     "SELECT i, 'vision', 'word', 't', 1, i FROM n;");
  const auto bound = static_cast<std::size_t>(kMaxHistoryRows);
  // Covers negative limits, the first value past the bound, and 2^40, whose low 32 bits are all
  // zero, so narrowing it to 32 bits would ask for no rows.
  for (std::int64_t limit : {std::int64_t{-1}, std::int64_t{-100}, kMaxHistoryRows + 1, std::int64_t{1} << 40}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(history_list_sessions(*state_, limit, 0)->size(), bound);
    EXPECT_EQ(history_list_kind(*state_, "vision", limit)->size(), bound);
    EXPECT_EQ(history_list_starred(*state_, limit)->size(), bound);
    EXPECT_EQ(history_search(*state_, "word", limit)->size(), bound);
  }
  // The bound itself is a valid limit, and a smaller one is kept rather than raised to the bound.
  EXPECT_EQ(history_list_sessions(*state_, kMaxHistoryRows, 0)->size(), bound);
  EXPECT_EQ(history_list_sessions(*state_, 7, 0)->size(), 7u);
}

// A session of hundreds of thousands of captions opens a page at a time: the call without a
// limit answers the first page within the bound, and pages asked one after another give every
// caption once, in the order they were written.
TEST_F(HistoryCommandsTest, ALongSessionsCaptionsComeInBoundedPagesInOrder) {
  const std::int64_t sid = session();
  const auto rows = std::to_string(kMaxHistoryRows + 250);
  // The integer division gives up to four neighbouring captions the same time (i = 4 to 7 all get
  // 5001), so time alone cannot order them. Pages would repeat or skip rows if ties were not
  // broken the same way on each call.
  RawDb(path()).exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + rows + ") "
                     "INSERT INTO captures (session_id, kind, original, translated, created_at) "
                     "SELECT " + std::to_string(sid) + ", 'audio', 'o', 't', 5000 + i / 4 FROM n;");
  const auto bound = static_cast<std::size_t>(kMaxHistoryRows);
  for (const auto limit : {std::optional<std::int64_t>(), std::optional<std::int64_t>(-1),
                           std::optional<std::int64_t>(std::int64_t{1} << 40)}) {
    auto page = history_list_captures(*state_, sid, limit, std::nullopt);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->size(), bound);
  }
  std::vector<std::int64_t> seen;
  // The offset moves by exactly the page size, and the first page with fewer than 300 rows ends
  // the loop. If the total were a multiple of 300, that would be an empty page.
  for (std::int64_t offset = 0;; offset += 300) {
    auto page = history_list_captures(*state_, sid, 300, offset);
    ASSERT_TRUE(page.ok()) << page.error();
    for (const auto& c : *page) seen.push_back(c["id"].get<std::int64_t>());
    if (page->size() < 300) break;
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kMaxHistoryRows + 250));
  // Sorted ids may still hold equal neighbours, so the next check rules those out. With the count
  // above, this shows that each caption came once and in order of id.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "no caption twice";
  EXPECT_EQ(history_list_captures(*state_, sid, 5, -7)->at(0)["id"], seen.front()) << "no offset before 0";
}

// An export is written into the folder a step at a time, under the session's name or the next
// free numbered one, telling the page how far it has come; an empty session writes nothing.
TEST_F(HistoryCommandsTest, AnExportIsSavedIntoTheFolderUnderAFreeNameWithProgress) {
  const std::int64_t sid = session();
  RawDb(path()).exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
                     "INSERT INTO captures (session_id, kind, original, translated, created_at) "
                     "SELECT " + std::to_string(sid) + ", 'audio', 'line ' || i, 'linha ' || i, 1000 * i FROM n;");
  tavro::testing::TempDir home;
  const auto dir = home.path() / "Downloads";  // made when missing
  const std::string name = "tavro-sessao-" + std::to_string(sid);
  struct Case {
    const char* fmt;
    std::string file;
  };
  // The order matters: the second srt finds the first one's name taken and becomes " (2)". The
  // unknown format "../x" falls back to .txt, and nothing of it reaches the file name.
  for (const Case& c : {Case{"srt", name + ".srt"}, Case{"srt", name + " (2).srt"}, Case{"md", name + ".md"},
                        Case{"../x", name + ".txt"}}) {
    SCOPED_TRACE(c.fmt);
    // Drops the previous case's events, so the progress counted below belongs to this save alone.
    sink_.clear();
    auto saved = history_export_save(*state_, sid, c.fmt, dir);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ((*saved)["name"], c.file);
    EXPECT_EQ((*saved)["path"], (dir / c.file).string());
    EXPECT_EQ(tavro::testing::read_file(dir / c.file), history_export(*state_, sid, c.fmt).value().get<std::string>());
    std::vector<Json> progress;
    for (const auto& e : sink_.events())
      if (e.name == kExportProgressEvent) progress.push_back(e.payload);
    // Two events mean at least one was sent before the last, which must report all 2500 captions
    // and repeat the format as it was sent, even "../x".
    ASSERT_GE(progress.size(), 2u) << "a long export tells how far it has come";
    EXPECT_EQ(progress.back(), (Json{{"sessionId", sid}, {"fmt", c.fmt}, {"done", 2500}, {"total", 2500}}));
  }
  const auto files = [&] {
    return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
  };
  EXPECT_EQ(files(), 4);
  // A session without captions is a success with a null value, not an error, and the folder still
  // holds the four files of the cases above.
  auto empty = history_export_save(*state_, 9999, "srt", dir);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->is_null());
  EXPECT_EQ(files(), 4) << "nothing saved for a session without captions";
}

TEST_F(HistoryCommandsTest, ClearForgetsTheRunningSessionOnlyOnSuccess) {
  auto sid = session();
  caption(sid, "a", "b", 1);
  state_->current_session = sid;
  {
    RawDb db(path());
    // The trigger fires for each deleted session row and aborts the statement, so the clear fails
    // with "no" as its message. It needs the session made above: with no row to delete it would
    // not fire.
    db.exec("CREATE TRIGGER keep BEFORE DELETE ON sessions BEGIN SELECT RAISE(ABORT, 'no'); END;");
  }
  auto failed = history_clear(*state_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "clear_all: no");
  // The running id must survive the failed clear, since the session is still in the database.
  EXPECT_EQ(state_->current_session, sid);

  RawDb(path()).exec("DROP TRIGGER keep");
  ASSERT_TRUE(history_clear(*state_)->is_null());
  EXPECT_EQ(state_->current_session, std::nullopt);
  // The running pipeline still holds the old id: its next caption is kept without a session.
  auto later = store::save_caption(store(), {sid, "audio", "x", "y", "en", "pt", "p", 2});
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(history_list_sessions(*state_, std::nullopt, std::nullopt)->size(), 0u);
  EXPECT_EQ(history_search(*state_, "", std::nullopt)->at(0)["session_id"], nullptr);
}

// Unlike a full clear, clearing one session leaves `current_session` set even when it is the
// running one; only its captions are gone.
TEST_F(HistoryCommandsTest, ClearSessionKeepsTheRunningSessionId) {
  auto sid = session();
  caption(sid, "a", "b", 1);
  state_->current_session = sid;
  ASSERT_TRUE(history_clear_session(*state_, sid)->is_null());
  EXPECT_EQ(state_->current_session, sid);
  EXPECT_EQ(history_list_captures(*state_, sid)->size(), 0u);
}

// Without a store, an empty list or a write answered ok would pass for a first run whose
// captions are kept: every command answers why there is none, and changes nothing.
TEST(HistoryCommandsWithoutStore, AnswerWhyThereIsNone) {
  RecordingSink sink;
  WindowOps shell;
  OpenedHistory none;
  none.error = "histórico desativado nesta sessão: /x/tavro.db não abriu (ler user_version: file is not a database)";
  // One state carries the reason its history did not open, the other has no store and no reason.
  // The loop expects the first to repeat its reason and the second to give the general text.
  AppState unreadable(PipelineConfig{}, none, sink, shell);
  AppState unknown(PipelineConfig{}, nullptr, sink, shell);
  for (AppState* state : {&unreadable, &unknown}) {
    const std::string why = state->history_error.empty() ? "Histórico indisponível" : state->history_error;
    // Set to a value so that a clear which forgot the session despite failing would show below.
    state->current_session = 5;
    // The two cloud commands get an empty callback and a loopback address. Their error must equal
    // `why` too, so the missing store has to be reported ahead of any token or network error.
    const Result<Json, std::string> answers[] = {
        history_list_sessions(*state, 1, 0),          history_list_captures(*state, 1),
        history_list_kind(*state, "audio", std::nullopt), history_list_starred(*state, std::nullopt),
        history_search(*state, "x", std::nullopt),    history_set_starred(*state, 1, true),
        history_clear_session(*state, 1),             history_clear(*state),
        history_export(*state, 1, "md"),              history_summarize(*state, 1, {}, "http://127.0.0.1:9"),
        history_ask(*state, 1, "q", {}, "http://127.0.0.1:9"),
    };
    for (const auto& a : answers) {
      ASSERT_FALSE(a.ok()) << a.value();
      EXPECT_EQ(a.error(), why);
    }
    EXPECT_EQ(state->current_session, 5);
    // The lesson list is the exception: without a store it succeeds with an empty array.
    EXPECT_EQ(tutor_list_lessons(*state).value(), Json::array());
  }
}

}  // namespace
}  // namespace tavro::app
