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
  EXPECT_EQ(history_list_kind(*state_, "vision", -1)->size(), 310u);
  EXPECT_EQ(history_search(*state_, "word", std::nullopt)->size(), 200u);
  auto one = history_list_captures(*state_, 1);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0]["original"], "s1");
  ASSERT_TRUE(history_set_starred(*state_, 1, true)->is_null());
  EXPECT_EQ(history_list_starred(*state_, std::nullopt)->size(), 1u);
  EXPECT_EQ(history_export(*state_, 1, "txt").value(), "s1\nt\n\n");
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

TEST(HistoryCommandsWithoutStore, AnswerTheirFixedValues) {
  RecordingSink sink;
  WindowOps shell;
  AppState state(PipelineConfig{}, nullptr, sink, shell);
  state.current_session = 5;
  EXPECT_EQ(history_list_sessions(state, 1, 0).value(), Json::array());
  EXPECT_EQ(history_list_captures(state, 1).value(), Json::array());
  EXPECT_EQ(history_list_kind(state, "audio", std::nullopt).value(), Json::array());
  EXPECT_EQ(history_list_starred(state, std::nullopt).value(), Json::array());
  EXPECT_EQ(history_search(state, "x", std::nullopt).value(), Json::array());
  EXPECT_EQ(tutor_list_lessons(state).value(), Json::array());
  EXPECT_EQ(history_export(state, 1, "md").value(), "");
  EXPECT_TRUE(history_set_starred(state, 1, true)->is_null());
  EXPECT_TRUE(history_clear_session(state, 1)->is_null());
  EXPECT_TRUE(history_clear(state)->is_null());
  EXPECT_EQ(state.current_session, 5);
  EXPECT_EQ(history_summarize(state, 1, {}).error(), "Histórico indisponível");
  EXPECT_EQ(history_ask(state, 1, "q", {}).error(), "Histórico indisponível");
}

}  // namespace
}  // namespace tavro::app
