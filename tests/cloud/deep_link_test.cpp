/*
 * Checks the way from a sign-in link to a token: picking links of the app's scheme out of a list
 * of strings, parsing one, taking the token from its query, and choosing which link counts when
 * several arrive. Refusals carry fixed error texts. The diagnostic lines are compared whole as
 * well, because a link may appear in them only without its query, where the token is.
 */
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

TEST(AuthLinkToken, ChecksSchemeHostAndTakesTheTokenAsWritten) {
  struct Case {
    const char* url;
    std::string expect;  // the token, or "!" and the error text
  };
  // The scheme is checked before the host, and the host before the token. When `token` is repeated
  // the first one wins. Form decoding comes before the character checks: in "a%2Bb%20c+d" the %2B
  // becomes a plus while %20 and the bare + become blanks, giving "a+b c d". For the same reason
  // "+SECRET" turns into a token with a leading blank and is refused.
  const std::vector<Case> cases = {
      {"tavro://auth?token=abc123", "abc123"},
      {"TAVRO://auth?token=up", "up"},                       // the scheme reads in lower case
      {"tavro://auth/some/path?token=p", "p"},               // a path is accepted
      {"tavro://auth?x=1&token=second&token=third", "second"},
      {"tavro://auth?token=a%2Bb%20c+d", "a+b c d"},          // form decoding; blanks inside stay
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
      {"tavro://auth?token=%20SECRET%20", "!token inválido"},  // never trimmed into another token
      {"tavro://auth?token=+SECRET", "!token inválido"},
      {"tavro://auth?token=SECRET%C2%A0", "!token inválido"},  // U+00A0 is white space too
      {"tavro://auth?token=%E3%80%80SECRET", "!token inválido"},  // U+3000
      {"tavro://auth?token=a%0Ab", "!token inválido"},        // a control character
      {"tavro://auth?token=a%7Fb", "!token inválido"},
      {"tavro://auth?token=%C3%28", "!token inválido"},       // not UTF-8: refused, never repaired
      {"tavro://auth?token=ab%FF", "!token inválido"},
      {"tavro://auth?token=a%C2%85b", "!token inválido"},     // U+0085 (Cc)
      {"tavro://auth?token=a%E2%80%A8b", "!token inválido"},  // U+2028 (Zl)
      {"tavro://auth?token=a%E2%80%AEb", "!token inválido"},  // U+202E (Cf)
      {"tavro://auth?token=%EF%BB%BFab", "!token inválido"},  // BOM (Cf)
      {"tavro://auth?token=a%F3%A0%80%81", "!token inválido"},  // U+E0001 (Cf)
      {"tavro://auth?token=%E4%BD%A0%F0%9F%98%80", "你😀"},   // other characters stay
      {"tavro://auth#token=x", "!token ausente"},             // a fragment is not the query
  };
  for (const auto& c : cases) {
    // Each url in the table must parse, even those with a wrong scheme or no host, so the refusals
    // expected here come from auth_link_token and not from the parser.
    auto link = parse_link(c.url);
    ASSERT_TRUE(link) << c.url;
    auto token = auth_link_token(*link);
    // The mark works because no accepted token in the table begins with "!"; substr(1) then leaves
    // the bare error text.
    if (c.expect[0] == '!') {
      ASSERT_FALSE(token) << c.url;
      EXPECT_EQ(token.error(), c.expect.substr(1)) << c.url;
    } else {
      ASSERT_TRUE(token) << c.url << ": " << token.error();
      EXPECT_EQ(*token, c.expect) << c.url;
    }
  }
}

TEST(ParseLink, ShowsTheLinkWithoutQueryFragmentOrUserPart) {
  for (auto [given, shown] : {std::pair{"tavro://auth?token=s3cr3t#frag", "tavro://auth"},
                              std::pair{"tavro://u:pw@auth/x?token=s#f", "tavro://auth/x"},
                              std::pair{"tavro:auth?token=s", "tavro:auth"}, std::pair{"TAVRO://Auth#token=s", "TAVRO://Auth"}}) {
    auto parsed = parse_link(given);
    ASSERT_TRUE(parsed) << given;
    EXPECT_EQ(parsed->shown, shown);
  }
}

TEST(LastAuthToken, OnlyTheLastAcceptableLinkCountsAndNoLineCarriesAQuery) {
  testing::DiagCapture diag;
  // Three of the six links are acceptable, and the third wins although refused links follow it.
  // The two before it get no line of their own, only the count "2 links anteriores". The link with
  // a blank in its host cannot be parsed, so its error line quotes nothing from it.
  const std::vector<std::string> links = {"tavro://auth?token=first-secret", "tavro://auth?token=middle-secret",
                                          "TAVRO://auth?token=last-secret", "tavro://other?token=other-secret",
                                          "tavro://a b?token=raw-secret", "tavro:auth?token=bare-secret"};
  EXPECT_EQ(last_auth_token(links, LinkSource::Launch), "last-secret");
  EXPECT_EQ(diag.lines(), (std::vector<std::string>{
                              "[deep-link] 2 links anteriores ignorados: vale o último",
                              "[deep-link] url de lancamento: TAVRO://auth",
                              "[deep-link] url de lancamento: tavro://other",
                              "[deep-link] erro na url de lancamento: host inesperado: other",
                              "[deep-link] erro na url de lancamento: url inválida",
                              "[deep-link] url de lancamento: tavro:auth",
                              "[deep-link] erro na url de lancamento: host inesperado: ",
                          }));

  testing::DiagCapture delivered;
  // A Delivered link is reported differently from a Launch one: each refusal is a single line with
  // the shown url in parentheses, or with no url when parsing failed. With no acceptable link the
  // result is nullopt.
  EXPECT_EQ(last_auth_token({"tavro://x?token=leak", "not a url", "tavro://auth?token=%20leak"}, LinkSource::Delivered),
            std::nullopt);
  EXPECT_EQ(delivered.lines(), (std::vector<std::string>{
                                   "[deep-link] erro: host inesperado: x (url=tavro://x)",
                                   "[deep-link] erro: url inválida",
                                   "[deep-link] erro: token inválido (url=tavro://auth)",
                               }));
  // Each token in the first list contains "secret" and both in the second contain "leak", so one
  // search per capture covers them all. A new link added above should keep the word, or this check
  // will not see it.
  EXPECT_EQ(diag.text().find("secret"), std::string::npos);
  EXPECT_EQ(delivered.text().find("leak"), std::string::npos);
}

TEST(DeepLinksIn, PicksOurSchemeOnly) {
  EXPECT_EQ(deep_links_in({"tavro", "x", "tavro://auth?token=1", "Tavro:x", "tavroo://a", "http://tavro"}),
            (std::vector<std::string>{"tavro://auth?token=1", "Tavro:x"}));
}

}  // namespace
}  // namespace tavro::cloud
