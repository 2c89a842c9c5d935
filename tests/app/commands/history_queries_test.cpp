#include "tavro/commands/history_queries.hpp"

#include "store_fixture.hpp"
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
  for (int i = 0; i < 310; ++i) caption(std::nullopt, "word", "t", 1000 + i, "vision");

  auto sessions = history_list_sessions(*state_, std::nullopt, std::nullopt);
  ASSERT_TRUE(sessions.ok());
  EXPECT_EQ(sessions->size(), 12u);
  auto page = history_list_sessions(*state_, 5, 5);
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->size(), 5u);
  EXPECT_EQ((*page)[0]["started_at"], 7);  // newest first: 12..8 skipped
  EXPECT_EQ(history_list_kind(*state_, "vision", std::nullopt)->size(), 300u);
  EXPECT_EQ(history_list_kind(*state_, "vision", 305)->size(), 305u);
  EXPECT_EQ(history_search(*state_, "word", std::nullopt)->size(), 200u);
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
  RawDb(path()).exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + rows + ") "
                     "INSERT INTO sessions (id, started_at, ended_at, caption_count) SELECT i, i, i, 1 FROM n; "
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + rows + ") "
                     "INSERT INTO captures (session_id, kind, original, translated, starred, created_at) "
                     "SELECT i, 'vision', 'word', 't', 1, i FROM n;");
  const auto bound = static_cast<std::size_t>(kMaxHistoryRows);
  for (std::int64_t limit : {std::int64_t{-1}, std::int64_t{-100}, kMaxHistoryRows + 1, std::int64_t{1} << 40}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(history_list_sessions(*state_, limit, 0)->size(), bound);
    EXPECT_EQ(history_list_kind(*state_, "vision", limit)->size(), bound);
    EXPECT_EQ(history_list_starred(*state_, limit)->size(), bound);
    EXPECT_EQ(history_search(*state_, "word", limit)->size(), bound);
  }
  EXPECT_EQ(history_list_sessions(*state_, kMaxHistoryRows, 0)->size(), bound);
  EXPECT_EQ(history_list_sessions(*state_, 7, 0)->size(), 7u);
}

TEST_F(HistoryCommandsTest, ClearForgetsTheRunningSessionOnlyOnSuccess) {
  auto sid = session();
  caption(sid, "a", "b", 1);
  state_->current_session = sid;
  {
    RawDb db(path());
    db.exec("CREATE TRIGGER keep BEFORE DELETE ON sessions BEGIN SELECT RAISE(ABORT, 'no'); END;");
  }
  auto failed = history_clear(*state_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "clear_all: no");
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
  AppState unreadable(PipelineConfig{}, none, sink, shell);
  AppState unknown(PipelineConfig{}, nullptr, sink, shell);
  for (AppState* state : {&unreadable, &unknown}) {
    const std::string why = state->history_error.empty() ? "Histórico indisponível" : state->history_error;
    state->current_session = 5;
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
    EXPECT_EQ(tutor_list_lessons(*state).value(), Json::array());
  }
}

}  // namespace
}  // namespace tavro::app
