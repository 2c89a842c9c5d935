// Session summaries and questions against a loopback stand-in for the vendor's cloud.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tavro/app/app_state.hpp"
#include "tavro/build_config.hpp"
#include "tavro/commands/history_queries.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/platform/secret_store.hpp"
#include "tavro/store/history_store.hpp"
#include "tavro/store/queries.hpp"
#include "tavro/store/writes.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/scoped_secret_store.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::app {
namespace {

using namespace tavro::commands;

// Gives each test a store in its own data directory, a secret store and a loopback server whose
// answer the test picks through `status_` and `reply_`. Members are destroyed in reverse order, so
// `state_` goes before the store, sink and shell it was built from.
class HistoryCloudTest : public ::testing::Test {
 protected:
  // Each test starts signed in as tok-123. Both routes share one handler, which reads `status_`
  // and `reply_` when a request comes in, so a test can change them between two calls without
  // registering anything again.
  void SetUp() override {
    ASSERT_TRUE(cloud::save_session_token("tok-123").ok());
    auto s = store::open_store(data_.data() / "tavro.db");
    ASSERT_TRUE(s.ok()) << s.error();
    store_ = *s;
    state_ = std::make_unique<AppState>(PipelineConfig{}, store_, sink_, shell_);
    for (const char* path : {"/v1/summarize", "/v1/ask"}) {
      srv_.server().Post(path, [this](const httplib::Request& req, httplib::Response& res) {
        // The handler runs on a server thread while the test body runs on its own, so `seen_` is
        // filled under the lock that `requests()` also takes.
        std::lock_guard lock(m_);
        seen_.push_back(req);
        res.status = status_;
        res.set_content(reply_, "application/json");
      });
    }
    srv_.start();
  }

  // The first caption is padded with spaces and the second has no translation, so the transcript
  // shows both trimming and a left-out arrow line: "Hello\n→ Olá\n\nBye\n\n". The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  std::int64_t session_with_text() {
    auto sid = *store::open_session(*store_, 1, "en", "pt");
    EXPECT_TRUE(store::save_caption(*store_, {sid, "audio", " Hello ", " Olá ", "en", "pt", "p", 10}).ok());
    EXPECT_TRUE(store::save_caption(*store_, {sid, "audio", "Bye", "", "en", "pt", "p", 20}).ok());
    return sid;
  }
  std::size_t requests() {
    std::lock_guard lock(m_);
    return seen_.size();
  }

  tavro::testing::ScopedDataDir data_;
  tavro::testing::ScopedSecretStore secrets_;
  std::shared_ptr<store::HistoryStore> store_;
  RecordingSink sink_;
  WindowOps shell_;
  std::unique_ptr<AppState> state_;
  tavro::testing::LoopbackServer srv_;
  std::mutex m_;
  std::vector<httplib::Request> seen_;
  int status_ = 200;
  std::string reply_ = R"({"text":" Um resumo. "})";
  int shown_ = 0;
  cloud::ShowAccountTab show_ = [this] { ++shown_; };
};

TEST_F(HistoryCloudTest, SummarySendsTranscriptAndLocaleAndIsStored) {
  // The file's " es\n" must arrive as "es" and win over the "pt" the session was opened with. The
  // ask test writes no such file and gets "pt".
  data_.put(".target-lang", " es\n");
  auto sid = session_with_text();
  auto r = history_summarize(*state_, sid, show_, srv_.base());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, " Um resumo. ");  // answered untrimmed
  ASSERT_EQ(requests(), 1u);
  EXPECT_EQ(seen_[0].body, R"({"transcript":"Hello\n→ Olá\n\nBye\n\n","locale":"es"})");
  EXPECT_EQ(seen_[0].get_header_value("Authorization"), "Bearer tok-123");
  EXPECT_EQ(seen_[0].get_header_value("User-Agent"), build::kUserAgent);
  auto sessions = store::list_sessions(*store_, 10, 0);
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_TRUE((*sessions)[0].has_summary);
}

TEST_F(HistoryCloudTest, AskSendsTheQuestionAndStoresNothing) {
  auto sid = session_with_text();
  reply_ = R"({"text":"Sim."})";
  // An empty question is not refused: it travels as an empty field.
  auto r = history_ask(*state_, sid, "", show_, srv_.base());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "Sim.");
  ASSERT_EQ(requests(), 1u);
  EXPECT_EQ(seen_[0].path, "/v1/ask");
  EXPECT_EQ(seen_[0].body, R"({"transcript":"Hello\n→ Olá\n\nBye\n\n","question":"","locale":"pt"})");
  EXPECT_FALSE(store::list_sessions(*store_, 10, 0)->at(0).has_summary);
}

TEST_F(HistoryCloudTest, EmptySessionsAndMissingTokenSendNothing) {
  auto blank = *store::open_session(*store_, 1, "en", "pt");
  // Whitespace on both sides counts as no text, so this session is refused although it has a
  // caption row.
  ASSERT_TRUE(store::save_caption(*store_, {blank, "audio", " \n", "\t", "en", "pt", "p", 1}).ok());
  EXPECT_EQ(history_summarize(*state_, blank, show_, srv_.base()).error(), "Sessão sem texto pra resumir.");
  EXPECT_EQ(history_ask(*state_, 999, "q", show_, srv_.base()).error(), "Sessão sem texto.");

  auto sid = session_with_text();
  // The session has text, so only the missing token can stop these calls. Each one calls `show_`
  // once; the total of 2 also proves that the two refusals for empty text did not.
  ASSERT_TRUE(cloud::delete_session_token().ok());
  EXPECT_EQ(history_summarize(*state_, sid, show_, srv_.base()).error(), cloud::kSessionExpiredText);
  EXPECT_EQ(history_ask(*state_, sid, "q", show_, srv_.base()).error(), cloud::kSessionExpiredText);
  EXPECT_EQ(shown_, 2);
  EXPECT_EQ(requests(), 0u);

  // A secret store that fails to read is not taken for a missing token: its own error comes back
  // instead of the expired-session text.
  secrets_->fail_with(SecretError{SecretError::Step::Get, "locked"});
  EXPECT_EQ(history_summarize(*state_, sid, show_, srv_.base()).error(), "keyring get: locked");
  EXPECT_EQ(requests(), 0u);
}

TEST_F(HistoryCloudTest, RefusedTokenIsForgottenAndOtherErrorsPassThrough) {
  auto sid = session_with_text();
  status_ = 500;
  reply_ = R"({"error":"internal","message":"Modelo fora do ar"})";
  EXPECT_EQ(history_summarize(*state_, sid, show_, srv_.base()).error(), "HTTP 500: Modelo fora do ar");
  status_ = 200;
  // A 200 reply without the `text` field is still an error. Neither this nor the 500 signs the
  // user out, as the untouched token and `shown_` at 0 confirm.
  reply_ = R"({"texto":"x"})";
  EXPECT_EQ(history_ask(*state_, sid, "q", show_, srv_.base()).error(), "invalid response: missing field `text`");
  EXPECT_EQ(shown_, 0);
  EXPECT_EQ(cloud::load_session_token().value(), "tok-123");
  EXPECT_FALSE(store::list_sessions(*store_, 10, 0)->at(0).has_summary);

  // The 401 comes after the other errors because it deletes the token they still needed.
  status_ = 401;
  reply_ = R"({"error":"unauthorized"})";
  EXPECT_EQ(history_summarize(*state_, sid, show_, srv_.base()).error(), cloud::kSessionExpiredText);
  EXPECT_EQ(shown_, 1);
  EXPECT_EQ(cloud::load_session_token().value(), std::nullopt);

  srv_.stop();
  // Without a new token the call would end as an expired session and never try the stopped server.
  ASSERT_TRUE(cloud::save_session_token("tok-2").ok());
  auto down = history_ask(*state_, sid, "q", show_, srv_.base());
  // Finding the prefix at position 0 means the message starts with it; the rest is left open.
  EXPECT_EQ(down.error().rfind("network: ", 0), 0u) << down.error();
}

}  // namespace
}  // namespace tavro::app
