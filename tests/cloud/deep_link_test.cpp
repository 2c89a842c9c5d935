#include "tavro/cloud/deep_link.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tavro/cloud/session_token.hpp"
#include "tavro/testing/diag_capture.hpp"
#include "tavro/testing/scoped_secret_store.hpp"

namespace tavro::cloud {
namespace {

class DeepLinkTest : public ::testing::Test {
 protected:
  std::optional<std::string> stored() { return load_session_token().value(); }
  ShowAccount counter() {
    return [this] { ++shown_; };
  }

  testing::ScopedSecretStore secrets_;
  testing::DiagCapture diag_;
  int shown_ = 0;
};

TEST_F(DeepLinkTest, AuthLinks) {
  struct Case {
    const char* url;
    std::string expect;  // the stored token, or "!" and the error text
  };
  const std::vector<Case> cases = {
      {"tavro://auth?token=abc123", "abc123"},
      {"TAVRO://auth?token=up", "up"},                       // the scheme reads in lower case
      {"tavro://auth/some/path?token=p", "p"},               // a path is accepted
      {"tavro://auth?x=1&token=second&token=third", "second"},
      {"tavro://auth?token=a%2Bb%20c+d", "a+b c d"},          // form decoding
      {"tavro://auth?token=%C3%A9", "é"},
      {"tavro://auth:99?token=port", "port"},
      {"tavro://AUTH?token=x", "x"},                          // the host compared without case
      {"tavro://login?token=x", "!host inesperado: login"},
      {"tavro:///x?token=x", "!host inesperado: "},
      {"tavro:auth?token=x", "!host inesperado: "},           // without "//" a link has no host
      {"tavro:/auth?token=x", "!host inesperado: "},
      {"http://auth?token=x", "!scheme inesperado: http"},
      {"tavro://auth?tok=x", "!token ausente"},
      {"tavro://auth", "!token ausente"},
      {"tavro://auth?token=", "!token ausente"},              // empty: nothing changes
      {"tavro://auth?token=a%0Ab", "!token inválido"},        // a control character
      {"tavro://auth?token=a%7Fb", "!token inválido"},
      {"tavro://auth?token=%C3%28", "!token inválido"},       // not UTF-8: refused, never repaired
      {"tavro://auth?token=ab%FF", "!token inválido"},
      {"tavro://auth?token=a%C2%85b", "!token inválido"},     // U+0085 (Cc)
      {"tavro://auth?token=a%E2%80%A8b", "!token inválido"},  // U+2028 (Zl)
      {"tavro://auth?token=a%E2%80%A9b", "!token inválido"},  // U+2029 (Zp)
      {"tavro://auth?token=a%E2%80%AEb", "!token inválido"},  // U+202E (Cf)
      {"tavro://auth?token=a%E2%80%8Bb", "!token inválido"},  // U+200B (Cf)
      {"tavro://auth?token=%EF%BB%BFab", "!token inválido"},  // BOM (Cf)
      {"tavro://auth?token=a%F3%A0%80%81", "!token inválido"},  // U+E0001 (Cf)
      {"tavro://auth?token=%E4%BD%A0%F0%9F%98%80", "你😀"},   // other characters stay
      {"tavro://auth#token=x", "!token ausente"},             // a fragment is not the query
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(save_session_token("before"));
    auto link = parse_link(c.url);
    ASSERT_TRUE(link) << c.url;
    auto r = handle_auth_link(*link, {});
    if (c.expect[0] == '!') {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error(), c.expect.substr(1)) << c.url;
      EXPECT_EQ(stored(), "before") << c.url;
    } else {
      EXPECT_TRUE(r) << c.url << ": " << r.error();
      EXPECT_EQ(stored(), c.expect) << c.url;
    }
  }
}

TEST_F(DeepLinkTest, ValidLinkStoresShowsAccountAndLogsWithoutToken) {
  auto link = parse_link("tavro://auth?token=s3cr3t#frag");
  ASSERT_TRUE(link);
  // Log lines show the link as given, without its query, fragment or user part.
  EXPECT_EQ(link->shown, "tavro://auth");
  for (auto [given, shown] : {std::pair{"tavro://u:pw@auth/x?token=s#f", "tavro://auth/x"},
                              std::pair{"tavro:auth?token=s", "tavro:auth"}, std::pair{"TAVRO://Auth#token=s", "TAVRO://Auth"}}) {
    auto parsed = parse_link(given);
    ASSERT_TRUE(parsed) << given;
    EXPECT_EQ(parsed->shown, shown);
  }
  ASSERT_TRUE(handle_auth_link(*link, counter()));
  EXPECT_EQ(shown_, 1);
  EXPECT_EQ(diag_.lines(), std::vector<std::string>{"[deep-link] token salvo via tavro://auth"});

  // Without a settings window the link still signs in.
  ASSERT_TRUE(handle_auth_link(*parse_link("tavro://auth?token=two"), {}));
  EXPECT_EQ(stored(), "two");
}

TEST_F(DeepLinkTest, StoreFailureIsTheLinksError) {
  secrets_->fail_with(SecretError{SecretError::Step::Set, "read-only"});
  auto r = handle_auth_link(*parse_link("tavro://auth?token=x"), counter());
  EXPECT_EQ(r.error(), "keyring set: read-only");
  EXPECT_EQ(shown_, 0);
}

TEST_F(DeepLinkTest, LaunchLinksAreHandledInOrderAndNeverLogTheirQuery) {
  handle_launch_links({"/usr/bin/tavro", "--flag", "tavro://auth?token=first-secret",
                       "tavro://other?token=other-secret", "TAVRO://auth?token=last-secret", "tavro://a b?token=raw",
                       "tavro:auth?token=bare-secret"},
                      counter());
  EXPECT_EQ(stored(), "last-secret");
  EXPECT_EQ(shown_, 2);
  const std::vector<std::string> want = {
      "[deep-link] url de lancamento: tavro://auth",
      "[deep-link] token salvo via tavro://auth",
      "[deep-link] url de lancamento: tavro://other",
      "[deep-link] erro na url de lancamento: host inesperado: other",
      "[deep-link] url de lancamento: TAVRO://auth",
      "[deep-link] token salvo via tavro://auth",
      "[deep-link] erro na url de lancamento: url inválida",
      "[deep-link] url de lancamento: tavro:auth",
      "[deep-link] erro na url de lancamento: host inesperado: ",
  };
  EXPECT_EQ(diag_.lines(), want);
  EXPECT_EQ(diag_.text().find("secret"), std::string::npos);
  EXPECT_EQ(diag_.text().find("raw"), std::string::npos);
}

TEST_F(DeepLinkTest, DeliveredLinksAreEachHandledOnTheirOwn) {
  // An entry that cannot be read, or a link without "//", costs only itself.
  on_deep_link_urls(Json::array({"tavro://auth?token=one", "tavro://x?token=leak", "tavro:auth?token=bare-leak",
                                 "not a url", 5, "tavro://a b?token=raw-leak", "tavro://auth?token=two"}),
                    counter());
  EXPECT_EQ(stored(), "two");
  EXPECT_EQ(shown_, 2);
  const std::vector<std::string> want = {
      "[deep-link] token salvo via tavro://auth",
      "[deep-link] erro: host inesperado: x (url=tavro://x)",
      "[deep-link] erro: host inesperado:  (url=tavro:auth)",
      "[deep-link] erro: url inválida",
      "[deep-link] erro: url inválida",
      "[deep-link] erro: url inválida",
      "[deep-link] token salvo via tavro://auth",
  };
  EXPECT_EQ(diag_.lines(), want);
  EXPECT_EQ(diag_.text().find("leak"), std::string::npos);

  // A payload that is not an array is dropped without a line.
  ASSERT_TRUE(save_session_token("kept"));
  for (const auto& p : {Json{{"url", "tavro://auth?token=a"}}, Json("tavro://auth?token=a")}) on_deep_link_urls(p, counter());
  EXPECT_EQ(stored(), "kept");
  EXPECT_EQ(diag_.lines().size(), want.size());
}

TEST(DeepLinksIn, PicksOurSchemeOnly) {
  EXPECT_EQ(deep_links_in({"tavro", "x", "tavro://auth?token=1", "Tavro:x", "tavroo://a", "http://tavro"}),
            (std::vector<std::string>{"tavro://auth?token=1", "Tavro:x"}));
}

}  // namespace
}  // namespace tavro::cloud
