/*
 * Covers address normalisation, the request for a login link, sign-out and opening the cases page.
 * The link tests talk to a loopback HTTP server, whose handler records what arrived and answers
 * with the status and reply the test chose beforehand. Session tokens go through a scoped secret
 * store, so a test can save one, make the call and then see whether it was kept, stored or
 * forgotten.
 */
#include "tavro/cloud/sign_in.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tavro/cloud/session_token.hpp"
#include "tavro/cloud/sign_in_links.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/scoped_secret_store.hpp"

namespace tavro::cloud {
namespace {

TEST(NormalizeEmail, TrimsLowerCasesAndChecksTheDomainPart) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  const std::vector<Case> cases = {
      {"  Ana@Example.COM \t\n", "ana@example.com"},
      {"\u00a0ÉLODIE@Exemplo.Br\u2003", "élodie@exemplo.br"},  // Unicode blanks and letters
      {"ΣΟΦΙΑ@X.GR", "σοφια@x.gr"},
      {"@x.y", "@x.y"},                // nothing before the at sign is judged
      {"a@.", "a@."},                  // a full stop right after the at sign is enough
      {"a b@c.d", "a b@c.d"},          // inner blanks stay
      {"ana.example.com", std::nullopt},
      {"ana@example", std::nullopt},
      {"ana@example@x.com", std::nullopt},  // the full stop after a second at sign does not count
      {"ana@ex.ample@x", "ana@ex.ample@x"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_email(c.in), c.out) << c.in;
}

class LoginLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler runs on a server thread, so the recorded lists are filled under the mutex. A
    // request without the header adds an empty string, which keeps both lists the same length.
    srv_.server().Post("/v1/auth/request", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      bodies_.push_back(req.body);
      auth_.push_back(req.get_header_value("Authorization"));
      res.status = status_;
      res.set_content(reply_, "application/json");
    });
    srv_.start();
  }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }

  testing::LoopbackServer srv_;
  testing::ScopedSecretStore secrets_;
  std::mutex mutex_;
  std::vector<std::string> bodies_, auth_;
  int status_ = 200;
  std::string reply_ = R"({"ok":true,"message":"enviado"})";
};

TEST_F(LoginLinkTest, SendsTheNormalisedAddressWithoutCredential) {
  // With a token in the store, a request that attached it would show up in auth_. Without one, an
  // empty header would prove nothing.
  ASSERT_TRUE(save_session_token("secret-token"));
  ASSERT_TRUE(request_login_link("  Ana@Example.COM ", srv_.base()));
  ASSERT_EQ(bodies(), std::vector<std::string>{R"({"email":"ana@example.com"})"});
  EXPECT_EQ(auth_.at(0), "");
}

TEST_F(LoginLinkTest, RepliesAndFailures) {
  struct Case {
    int status;
    std::string reply;
    std::string expect;  // "" for success; a prefix of the error otherwise
  };
  const std::vector<Case> cases = {
      {200, R"({"ok":false,"message":"limite"})", ""},  // ok false still succeeds
      {200, R"({"message":"x"})", "Não consegui enviar o link: invalid response: missing field `ok`"},
      {401, R"({"error":"unauthorized"})", "Não consegui enviar o link: HTTP 401: unauthorized"},
      {500, "oops", "Não consegui enviar o link: HTTP 500: oops"},
  };
  for (const auto& c : cases) {
    status_ = c.status;
    reply_ = c.reply;
    // Saved anew in each round, so the check at the end of the round catches a reply that made the
    // call drop the token.
    ASSERT_TRUE(save_session_token("kept"));
    auto r = request_login_link("a@b.c", srv_.base());
    if (c.expect.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.expect);
    }
    EXPECT_EQ(load_session_token()->value_or(""), "kept") << "a 401 here is not an expired session";
  }
}

TEST_F(LoginLinkTest, InvalidAddressSendsNothingAndUnreachableCloudIsReported) {
  auto bad = request_login_link("sem-arroba", srv_.base());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Email inválido.");
  EXPECT_TRUE(bodies().empty());

  // Nothing is expected to listen on port 1, so the connection fails. What follows the prefix
  // comes from the transport, so just the start of the text is compared.
  auto down = request_login_link("a@b.c", "http://127.0.0.1:1");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().rfind("Não consegui enviar o link: network: ", 0), 0u) << down.error();
}

TEST_F(LoginLinkTest, OnlyARequestTheCloudTookMakesItsLinkAskedFor) {
  SignInLinks asked, refused;
  status_ = 500;
  ASSERT_FALSE(request_login_link("a@b.c", srv_.base(), refused));
  status_ = 200;
  ASSERT_TRUE(request_login_link("a@b.c", srv_.base(), asked));
  // The refused link goes first, while the store is empty. Had t1 been stored, t2 would count as
  // replacing another account and would wait as well, even though its link was requested.
  ASSERT_TRUE(refused.take("t1", {}));
  EXPECT_TRUE(refused.pending()) << "waits for the user's word";
  EXPECT_EQ(load_session_token()->value_or(""), "");
  ASSERT_TRUE(asked.take("t2", {}));
  EXPECT_FALSE(asked.pending());
  EXPECT_EQ(load_session_token()->value_or(""), "t2");
}

TEST(SignOut, ForgetsTheTokenAndReportsStoreFailures) {
  testing::ScopedSecretStore secrets;
  EXPECT_TRUE(sign_out());  // nothing stored
  ASSERT_TRUE(save_session_token("t"));
  ASSERT_TRUE(sign_out());
  EXPECT_FALSE(load_session_token()->has_value());

  // The step named in the failure picks the wording: Delete gives "keyring delete", Open gives
  // plain "keyring".
  secrets->fail_with(SecretError{SecretError::Step::Delete, "locked"});
  EXPECT_EQ(sign_out().error(), "keyring delete: locked");
  secrets->fail_with(SecretError{SecretError::Step::Open, "no service"});
  EXPECT_EQ(sign_out().error(), "keyring: no service");
}

// The language must match exactly: en and es add a path segment, while EN, en-US, pt-BR and a
// missing language lead to plain /cases.
TEST(CasosPage, LanguageSegmentAndOpenerFailure) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"en", "https://site.test/en/cases"}, {"es", "https://site.test/es/cases"},
      {"pt-BR", "https://site.test/cases"}, {"EN", "https://site.test/cases"},
      {"en-US", "https://site.test/cases"}, {std::nullopt, "https://site.test/cases"},
  };
  for (const auto& [lang, url] : cases) {
    std::string opened;
    auto r = open_casos_page(lang, [&](const std::string& u) -> Status<> {
      opened = u;
      return {};
    }, "https://site.test");
    EXPECT_TRUE(r);
    EXPECT_EQ(opened, url);
  }
  auto r = open_casos_page("en", [](const std::string&) -> Status<> { return fail("xdg-open: not found"); },
                           "https://site.test");
  EXPECT_EQ(r.error(), "Falha ao abrir browser: xdg-open: not found");
}

}  // namespace
}  // namespace tavro::cloud
