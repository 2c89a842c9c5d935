// The cloud tutor against a loopback stand-in for the vendor's endpoint: what it sends, which
// replies it accepts, and its error texts.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "tavro/cloud/session_token.hpp"
#include "tavro/platform/secret_store.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/scoped_secret_store.hpp"
#include "tavro/tutor/cloud_tutor.hpp"

namespace tavro::tutor {
namespace {

// Holds the latest request as the server's handler saw it. Each request overwrites the one before,
// so a test reads it right after the call it is about.
struct Seen {
  std::string path, body, authorization, content_type;
  bool has_user_agent = false;
};

// A test sets status_, reply_ or delay_ms_, makes a call through tutor(), then checks the result
// and, where it matters, what seen() returns. GoogleTest builds a new fixture for each test, so
// these settings do not carry over from one to the next.
class CloudTutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.server().Post("/v1/tutor", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The inner block releases the lock before the sleep below; otherwise seen() would have to
        // wait out the whole delay.
        std::lock_guard lock(mutex_);
        seen_.path = req.path;
        seen_.body = req.body;
        seen_.authorization = req.get_header_value("Authorization");
        seen_.content_type = req.get_header_value("Content-Type");
        seen_.has_user_agent = req.has_header("User-Agent");
      }
      if (delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_.load()));
      res.status = status_;
      res.set_content(reply_, "application/json");
    });
    server_.start();
  }

  // Both timeouts are 1.5 seconds, well under the 4 second delay that the slow-reply test sets.
  CloudTutor tutor(std::string token = "tok-123") {
    return CloudTutor(std::move(token), server_.base(), TutorTimeouts{std::chrono::milliseconds(1500),
                                                                      std::chrono::milliseconds(1500)});
  }

  // Returns a copy made under the lock, so checks can run without holding it.
  Seen seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  testing::LoopbackServer server_;
  std::mutex mutex_;
  Seen seen_;
  int status_ = 200;
  std::string reply_ = "{\"text\":\"ok\"}";
  // Atomic because a test may reset it while the handler is still at work on the server's side.
  std::atomic<int> delay_ms_{0};
};

// The mood is dereferenced without a check, so the embedded content must keep a persona with the
// id "warm".
LessonConfig lesson() {
  LessonConfig c;
  c.target_lang = "es";
  c.l1 = "pt-BR";
  c.mood = *mood_by_id("warm");
  c.stage = LessonStage::Practice;
  return c;
}

TEST_F(CloudTutorTest, ChatSendsPromptStageAndWholeHistory) {
  // Quotes, a newline, a backslash, an empty text, outer spaces and two learner turns in a row
  // show that the history is escaped but not trimmed, filtered or merged.
  const std::vector<Turn> turns{{TurnRole::Tutor, "\u00a1Hola!"},
                                {TurnRole::Learner, "say \"hi\"\nback\\"},
                                {TurnRole::Learner, ""},
                                {TurnRole::Tutor, " x "}};
  auto r = tutor().chat(lesson(), turns);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "ok");
  const Seen s = seen();
  EXPECT_EQ(s.authorization, "Bearer tok-123");
  EXPECT_EQ(s.content_type, "application/json");
  EXPECT_FALSE(s.has_user_agent);

  // Compared as text so that the key order and compact form count too. Tutor turns are sent as
  // "model" and learner turns as "user", after a fixed user message that opens every chat.
  const std::string expected =
      "{\"system\":" + Json(chat_system_text(lesson())).dump() +
      ",\"messages\":[{\"role\":\"user\",\"text\":\"Begin the lesson naturally now.\"},"
      "{\"role\":\"model\",\"text\":\"\u00a1Hola!\"},"
      "{\"role\":\"user\",\"text\":\"say \\\"hi\\\"\\nback\\\\\"},"
      "{\"role\":\"user\",\"text\":\"\"},"
      "{\"role\":\"model\",\"text\":\" x \"}],"
      "\"locale\":\"pt-BR\"}";
  EXPECT_EQ(s.body, expected);
  // The expected body uses the same chat_system_text call, so equality alone would not prove that
  // the stage set in lesson() is in the prompt.
  EXPECT_TRUE(s.body.find("Current stage: Practice \u2014 ") != std::string::npos);
}

TEST_F(CloudTutorTest, OpeningAndCompleteJson) {
  ASSERT_TRUE(tutor().chat(lesson(), {}));
  auto body = Json::parse(seen().body);
  EXPECT_EQ(body["messages"].dump(), "[{\"role\":\"user\",\"text\":\"Begin the lesson naturally now.\"}]");

  ASSERT_TRUE(tutor().complete_json(""));
  // There is no lesson to take a locale from here, so "en" is sent, and an empty prompt still goes
  // out as an empty "system".
  EXPECT_EQ(seen().body,
            "{\"system\":\"\",\"messages\":[{\"role\":\"user\",\"text\":\"Return the JSON now.\"}],\"locale\":\"en\"}");
  EXPECT_EQ(tutor().name(), "tavro-cloud-tutor");
}

TEST_F(CloudTutorTest, AcceptedReplies) {
  // An empty text counts as success. Unknown keys and outer whitespace are ignored, and an array
  // with exactly one string is read as the text.
  const std::pair<const char*, const char*> cases[] = {
      {"{\"text\":\"\"}", ""},
      {" \r\n{\"model\":{\"a\":[1]},\"text\":\"hi \\u00e9\",\"n\":null}\t", "hi \u00e9"},
      {"[\"only\"]", "only"},
  };
  for (const auto& [reply, text] : cases) {
    reply_ = reply;
    auto r = tutor().complete_json("s");
    ASSERT_TRUE(r) << reply << " -> " << r.error().message;
    EXPECT_EQ(*r, text);
  }
}

TEST_F(CloudTutorTest, DecodeErrors) {
  // A repeated "text" key is an error rather than a case of the last one winning, and an array
  // must have exactly one element.
  for (const char* reply : {"{\"text\":null}", "{\"text\":5}", "{}", "{\"text\":\"a\",\"text\":\"b\"}",
                            "{\"text\":\"a\"} x", "[]", "[\"a\",\"b\"]", "\"a\"", "not json"}) {
    reply_ = reply;
    auto r = tutor().complete_json("s");
    ASSERT_FALSE(r) << reply;
    EXPECT_TRUE(r.error().message.starts_with("decode: ")) << r.error().message;
  }
  // Status 204 passes the status check, so the failure comes from decoding the empty body and not
  // as an HTTP error.
  status_ = 204;
  reply_ = "";
  auto r = tutor().complete_json("s");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("decode: ")) << r.error().message;
}

TEST_F(CloudTutorTest, StatusErrorsCarryTheReasonPhrase) {
  // The default reply_ is still a valid answer, so the status alone causes these errors. 599 has
  // no standard reason phrase and gets the placeholder text.
  const std::pair<int, const char*> cases[] = {
      {401, "HTTP 401 Unauthorized"}, {503, "HTTP 503 Service Unavailable"}, {599, "HTTP 599 <unknown status code>"}};
  for (const auto& [status, text] : cases) {
    status_ = status;
    auto r = tutor().chat(lesson(), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, text);
    EXPECT_EQ(r.error().display(), std::string("tutor backend error: ") + text);
  }
}

TEST_F(CloudTutorTest, SlowReplyAndUnreachableServiceAreRequestErrors) {
  delay_ms_ = 4000;
  auto slow = tutor().complete_json("s");
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().message.starts_with("request: ")) << slow.error().message;
  delay_ms_ = 0;

  // Nothing is expected to listen on port 1, so the connection fails at once and gets the same
  // prefix as a timeout.
  auto down = CloudTutor("t", "http://127.0.0.1:1").complete_json("s");
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().message.starts_with("request: ")) << down.error().message;
}

TEST_F(CloudTutorTest, TokenThatIsNoHeaderValueIsNeverSent) {
  // The handler overwrites the body on any request, so finding this marker intact shows that none
  // arrived. A CR LF inside a header value would start a new header line.
  seen_.body = "untouched";
  auto r = tutor("abc\r\nX-Injected: 1").complete_json("s");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("request: ")) << r.error().message;
  EXPECT_EQ(seen().body, "untouched");
}

TEST_F(CloudTutorTest, FromSecretStore) {
  testing::ScopedSecretStore store;
  auto none = cloud_tutor_from_store(server_.base());
  // A missing token is a success that holds a null engine, so callers must test both the result
  // and the pointer, as the next check does.
  ASSERT_TRUE(none);
  EXPECT_EQ(none->get(), nullptr);

  ASSERT_TRUE(store->set(cloud::kSessionTokenAccount, "stored-token"));
  auto engine = cloud_tutor_from_store(server_.base());
  ASSERT_TRUE(engine && *engine);
  ASSERT_TRUE((*engine)->complete_json("s"));
  EXPECT_EQ(seen().authorization, "Bearer stored-token");

  // The forced failure wins over the token stored above. A failed read is worded "keyring get:",
  // while a failed open is just "keyring:".
  store->fail_with(SecretError{SecretError::Step::Get, "locked"});
  auto failed = cloud_tutor_from_store(server_.base());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "keyring get: locked");
  store->fail_with(SecretError{SecretError::Step::Open, "no bus"});
  EXPECT_EQ(cloud_tutor_from_store(server_.base()).error(), "keyring: no bus");
}

}  // namespace
}  // namespace tavro::tutor
