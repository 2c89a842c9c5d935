#include <gtest/gtest.h>

#include "tavro/testing/fake_service.hpp"
#include "tavro/app/gemini_key.hpp"
#include "tavro/app/translators.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/platform/secret_store.hpp"
#include "tavro/testing/scoped_secret_store.hpp"

namespace tavro::app {
namespace {

using Kind = TranslatorBuildError::Kind;

class TranslatorFactory : public ::testing::Test {
 protected:
  testing::ScopedSecretStore store_;
};

TEST_F(TranslatorFactory, MissingSecretsAndUnknownIdsAreReportedByKind) {
  struct Case {
    const char* provider;
    Kind kind;
  } cases[] = {{"tavro-cloud", Kind::NoSessionToken}, {"gemini", Kind::NoGeminiKey},
               {"local", Kind::NoLocalEngine}, {"Gemini", Kind::NoLocalEngine}};
  for (const auto& k : cases) {
    auto r = make_translator(k.provider, "m");
    ASSERT_FALSE(r) << k.provider;
    EXPECT_EQ(r.error().kind, k.kind) << k.provider;
    EXPECT_EQ(r.error().provider, k.provider);
  }
  ASSERT_TRUE(store_->set(cloud::kSessionTokenAccount, "tok"));
  store_->fail_with(SecretError{SecretError::Step::Get, "no bus"});
  auto r = make_translator("tavro-cloud", "m");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::NoSessionToken);
}

TEST_F(TranslatorFactory, BuildsEachProviderWithTheStoredSecretsAndGivenAddresses) {
  testing::FakeService svc;
  ASSERT_TRUE(store_->set(cloud::kSessionTokenAccount, "tok"));
  ASSERT_TRUE(store_gemini_key("key"));
  TranslatorEndpoints ep{svc.base(), svc.base() + "/models", svc.base()};
  const mt::TranslateRequest req{"a", {}, "en", "pt", std::nullopt};

  auto cloud = make_translator("tavro-cloud", "tavro-cloud", ep);
  ASSERT_TRUE(cloud);
  EXPECT_EQ((*cloud)->name(), "tavro-cloud");
  svc.reply(200, R"({"translated":"b"})");
  EXPECT_EQ((*cloud)->translate(req).value_or(""), "b");
  EXPECT_EQ(svc.last().header("Authorization"), "Bearer tok");

  auto gemini = make_translator("gemini", "gemini-x", ep);
  ASSERT_TRUE(gemini);
  svc.reply(200, R"({"candidates":[{"content":{"parts":[{"text":"c"}]}}]})");
  EXPECT_EQ((*gemini)->translate(req).value_or(""), "c");
  EXPECT_EQ(svc.last().path, "/models/gemini-x:generateContent");
  EXPECT_EQ(svc.last().header("x-goog-api-key"), "key");

  auto ollama = make_translator("ollama", "llama", ep);
  ASSERT_TRUE(ollama);
  svc.reply(200, R"({"response":"d"})");
  EXPECT_EQ((*ollama)->translate(req).value_or(""), "d");
  EXPECT_EQ(svc.last().path, "/api/generate");
}

}  // namespace
}  // namespace tavro::app
