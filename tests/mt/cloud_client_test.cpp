/*
 * Drives CloudClient against a FakeService: reply() sets the next answer, translate() sends the
 * request, and last() hands back what arrived. The request tests compare the body as exact text,
 * so field order and spacing count. The last test ties statuses and bodies to the error text a
 * user would see.
 */
#include <gtest/gtest.h>

#include "tavro/testing/fake_service.hpp"
#include "tavro/mt/cloud_client.hpp"

namespace tavro::mt {
namespace {

using testing::FakeService;
using namespace std::chrono_literals;

TranslateRequest caption() { return {"Hello", {"Oi", "Tudo bem"}, "en", "pt", std::nullopt}; }

TEST(CloudClient, PostsTheRequestFieldsWithBearerAndUserAgent) {
  FakeService svc;
  // The spaces around the text and the unknown field "extra" are deliberate: the client must
  // neither trim the translation nor refuse fields it does not know.
  svc.reply(200, R"({"translated":"  Olá ","mt_ms":12,"model_used":"m","extra":[1]})");
  CloudClient c("tok-123", svc.base());
  auto r = c.translate(caption());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "  Olá ");  // answered unchanged
  auto seen = svc.last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/v1/translate");
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(seen.header("User-Agent"), "Tavro-MT/0.0.0");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.body, R"({"text":"Hello","context":["Oi","Tudo bem"],"from":"en","to":"pt"})");
  EXPECT_EQ(c.name(), "tavro-cloud");
}

TEST(CloudClient, SnipRequestCarriesSourceAndAnEmptyContextArray) {
  FakeService svc;
  svc.reply(200, R"({"translated":"x"})");
  CloudClient c("t", svc.base());
  // The fifth field, "vision", becomes "source". In caption() it is nullopt, and the body of the
  // test above has no such key at all, not a null.
  ASSERT_TRUE(c.translate({"Hi", {}, "auto", "pt", "vision"}));
  EXPECT_EQ(svc.last().body, R"({"text":"Hi","context":[],"from":"auto","to":"pt","source":"vision"})");
}

TEST(CloudClient, ReplyAndFailureTexts) {
  const std::string long_body(1000, 'x');
  // For an HTTP error, a non-empty "message" is shown; when it is missing or empty, the raw body
  // stands in, cut to 200 characters, so the 1000 x's come back as 200. For status 200, mt_ms and
  // model_used may be absent, but a wrong type fails the reply even though "translated" is good:
  // 1.5 and -1 are both refused.
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {401, R"({"error":"unauthorized","message":"sessão inválida"})", "falha de tradução: HTTP 401: sessão inválida"},
      {500, R"({"error":"boom"})", R"(falha de tradução: HTTP 500: {"error":"boom"})"},
      {500, R"({"message":""})", R"(falha de tradução: HTTP 500: {"message":""})"},
      {502, long_body, "falha de tradução: HTTP 502: " + long_body.substr(0, 200)},
      {503, "short", "falha de tradução: HTTP 503: short"},
      {200, R"({"mt_ms":3})", "falha de tradução: tavro-cloud parse: campo ausente: translated"},
      {200, R"({"translated":"a","mt_ms":1.5})", "falha de tradução: tavro-cloud parse: mt_ms: esperado inteiro sem sinal"},
      {200, R"({"translated":"a","mt_ms":-1})", "falha de tradução: tavro-cloud parse: mt_ms: esperado inteiro sem sinal"},
      {200, R"({"translated":"a","model_used":null})", "falha de tradução: tavro-cloud parse: model_used: esperado texto"},
      {200, R"({"translated":"a"} trailing)", "falha de tradução: tavro-cloud parse: corpo não é JSON válido"},
      {200, R"({"translated":""})", "falha de tradução: tavro-cloud devolveu vazio"},
      {200, R"({"translated":" \n "})", "falha de tradução: tavro-cloud devolveu vazio"},
  };
  FakeService svc;
  CloudClient c("t", svc.base());
  for (const auto& k : cases) {
    svc.reply(k.status, k.body);
    auto r = c.translate(caption());
    ASSERT_FALSE(r) << k.body;
    EXPECT_EQ(r.error().kind, MtError::Kind::Failed);
    EXPECT_EQ(r.error().display(), k.expected);
  }
  // White space after the JSON passes, unlike the word "trailing" in the cases above.
  svc.reply(200, "{\"translated\":\"ok\"}  \n");
  EXPECT_TRUE(c.translate(caption()));  // trailing white space is fine
}

}  // namespace
}  // namespace tavro::mt
