/*
 * Checks how cloud replies become values or error texts, how the session token lives in the secret
 * store, and what a request carries on the wire. The reply tests build an HttpResponse in memory
 * and need no server. The token tests run on a scoped secret store that can be told to fail at a
 * chosen step, and the last test posts to a loopback server. Most errors are compared by their
 * display text, so a change of wording in the client shows up here.
 */
#include "tavro/cloud/api_client.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tavro/build_config.hpp"
#include "tavro/cloud/expired_session.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/platform/secret_store.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/scoped_secret_store.hpp"

namespace tavro::cloud {
namespace {

// An empty type leaves the content-type header out altogether, which is how a test gets a reply
// that names no charset.
HttpResponse reply(int status, std::string body, std::string type = "application/json") {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  if (!type.empty()) r.headers.emplace_back("content-type", std::move(type));
  return r;
}

TEST(ReadReply, StatusAndBodyRules) {
  struct Case {
    int status;
    std::string body;
    std::string expect;  // "ok:{text}" or the error's display text
    bool prefix = false;  // the parser's own wording follows
  };
  // Success is 200 to 299, so 199 and 300 are errors even where the body would parse. For an error
  // the display text takes a non-empty `message`, then `error` when `message` is empty (giving
  // "bad_input"). A body where `message` is null is shown raw instead.
  const std::vector<Case> cases = {
      {200, R"({"text":"resumo","extra":1})", "ok:resumo"},
      {299, "{\"text\":\"x\"}\n\t ", "ok:x"},
      {200, "{\"text\":\"x\"} !", "invalid response: ", true},
      {200, R"({"text":null})", "invalid response: field `text`: invalid type: null, expected a string"},
      {200, R"({"other":"x"})", "invalid response: missing field `text`"},
      {200, R"(["text"])", "invalid response: invalid type: sequence, expected struct TextResponse"},
      {199, R"({"text":"x"})", "HTTP 199: {\"text\":\"x\"}"},
      {300, "", "HTTP 300: "},
      {400, R"({"error":"bad_input","message":""})", "HTTP 400: bad_input"},
      {400, R"({"error":"bad_input","message":"Texto grande demais"})", "HTTP 400: Texto grande demais"},
      {500, "", "HTTP 500: "},
      {403, R"({"error":"quota","message":null})", R"(HTTP 403: {"error":"quota","message":null})"},
      {502, "<html><body>Bad gateway</body></html>", "HTTP 502: <html><body>Bad gateway</body></html>"},
      // A reply nested past any real one is refused before a tree is built.
      {200, "{\"text\":\"x\",\"n\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       "invalid response: JSON aninhado além de 256 níveis"},
  };
  for (const auto& c : cases) {
    auto r = read_text_response(reply(c.status, c.body));
    std::string got = r ? "ok:" + r->text : r.error().display();
    // rfind with position 0 can match only at the start, so this is a starts-with test; the
    // parser's wording after the prefix stays free.
    if (c.prefix) {
      EXPECT_EQ(got.rfind(c.expect, 0), 0u) << c.body << " -> " << got;
    } else {
      EXPECT_EQ(got, c.expect) << c.status << " " << c.body;
    }
  }
}

TEST(ReadReply, AuthResponseAndCharsets) {
  // A 200 with `ok` false is a value and not an error: the caller has to look at the field.
  EXPECT_FALSE(read_auth_response(reply(200, R"({"ok":false})"))->ok);
  EXPECT_EQ(read_auth_response(reply(200, R"({"ok":true,"message":"enviado"})"))->message, "enviado");
  EXPECT_EQ(read_auth_response(reply(200, R"({"message":"x"})")).error().display(),
            "invalid response: missing field `ok`");
  // Latin-1 named by the content type is decoded; stray bytes in UTF-8 become U+FFFD.
  EXPECT_EQ(reply_text(reply(200, "ol\xE1", "text/plain; charset=ISO-8859-1")), "olá");
  // 0xE1 opens a three-byte UTF-8 sequence, but "!" cannot continue it. The one byte becomes
  // U+FFFD and the "!" after it is kept.
  EXPECT_EQ(reply_text(reply(200, "ol\xE1!", "")), "ol\uFFFD!");
}

class SecretStoreTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no token carries over from one test to the
  // next.
  tavro::testing::ScopedSecretStore secrets_;
};

TEST_F(SecretStoreTest, SessionTokenEntryAndItsErrors) {
  // A missing entry is a success holding nullopt; error() is kept for a store that fails.
  EXPECT_EQ(load_session_token().value(), std::nullopt);
  ASSERT_TRUE(save_session_token("tok-1").ok());
  EXPECT_EQ(load_session_token().value(), "tok-1");
  EXPECT_EQ(secrets_->get(kSessionTokenAccount).value(), "tok-1");
  EXPECT_EQ(secrets_->get("Gemini API key").value(), std::nullopt);
  ASSERT_TRUE(delete_session_token().ok());
  // The second delete finds nothing and still succeeds, so callers need not check for the entry
  // first.
  ASSERT_TRUE(delete_session_token().ok());

  // The step picks the prefix: Open gives plain "keyring: ", while Get, Set and Delete name the
  // operation. Each fail_with takes the place of the one before it.
  secrets_->fail_with(SecretError{SecretError::Step::Open, "no bus"});
  EXPECT_EQ(load_session_token().error(), "keyring: no bus");
  secrets_->fail_with(SecretError{SecretError::Step::Get, "locked"});
  EXPECT_EQ(load_session_token().error(), "keyring get: locked");
  secrets_->fail_with(SecretError{SecretError::Step::Set, "locked"});
  EXPECT_EQ(save_session_token("x").error(), "keyring set: locked");
  secrets_->fail_with(SecretError{SecretError::Step::Delete, "locked"});
  EXPECT_EQ(delete_session_token().error(), "keyring delete: locked");
}

// A 403, a network failure and an unreadable reply must leave the token stored and the account tab
// closed. A 401 deletes the token, calls the callback once and answers with a fixed text in place
// of the server's "expired".
TEST_F(SecretStoreTest, Only401ExpiresTheSession) {
  int shown = 0;
  ShowAccountTab show = [&] { ++shown; };
  ASSERT_TRUE(save_session_token("tok").ok());
  EXPECT_EQ(describe_api_error(CloudError::http(403, "nope"), show), "HTTP 403: nope");
  EXPECT_EQ(describe_api_error(CloudError::network("refused"), show), "network: refused");
  EXPECT_EQ(describe_api_error(CloudError::invalid("junk"), show), "invalid response: junk");
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(load_session_token().value(), "tok");

  EXPECT_EQ(describe_api_error(CloudError::http(401, "expired"), show),
            "sessao_expirou: sua sessão expirou. Entre de novo com seu email na aba Conta.");
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(load_session_token().value(), std::nullopt);
  // Without any window the answer is the same, and a failing delete is ignored.
  secrets_->fail_with(SecretError{SecretError::Step::Delete, "locked"});
  EXPECT_EQ(describe_api_error(CloudError::http(401, ""), {}), kSessionExpiredText);
}

TEST(ApiClientTest, PostsCompactJsonWithAgentAndOptionalBearer) {
  testing::LoopbackServer srv;
  std::vector<httplib::Request> seen;
  std::mutex m;
  srv.server().Post("/v1/x", [&](const httplib::Request& req, httplib::Response& res) {
    // Handlers run on the server's own threads, so the lock keeps two of them from growing the
    // vector at once.
    std::lock_guard lock(m);
    seen.push_back(req);
    res.set_content(R"({"text":"ok"})", "application/json");
  });
  srv.start();
  ApiClient client(srv.base());
  // "b" is put before "a" on purpose: the body checked below keeps that order, so Json must not
  // sort its keys. The "é" must also go out as plain UTF-8 and not as an escape.
  Json body{{"b", "é"}, {"a", 1}};
  ASSERT_TRUE(client.post_json("/v1/x", body, std::string("tok")).ok());
  ASSERT_TRUE(client.post_json("/v1/x", body, std::nullopt).ok());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, R"({"b":"é","a":1})");
  EXPECT_EQ(seen[0].get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].get_header_value("User-Agent"), build::kUserAgent);
  EXPECT_EQ(seen[0].get_header_value("Authorization"), "Bearer tok");
  EXPECT_FALSE(seen[1].has_header("Authorization"));

  // With the listener gone the same address refuses the connection. No HTTP status exists then, so
  // the error must be of kind Network; only its prefix is compared, as the rest describes the
  // connection failure.
  srv.stop();
  auto down = client.post_json("/v1/x", body, std::nullopt);
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().kind, CloudError::Kind::Network);
  EXPECT_EQ(down.error().display().rfind("network: ", 0), 0u);
}

}  // namespace
}  // namespace tavro::cloud
