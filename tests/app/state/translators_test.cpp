/*
 * Checks which translator a provider id yields, how a missing secret is reported and where each
 * request goes. Secrets go into the fixture's store first, a translator is then built from
 * provider and model, and a canned reply is set on a fake HTTP service before the call that uses
 * it; the last request the service saw is read back afterwards. Addresses come from an explicit
 * TranslatorEndpoints or, when that is left out, from the endpoints in use. vision_translate is
 * checked the same way, with its errors compared as the text a person reads.
 */
#include <gtest/gtest.h>

#include "tavro/testing/fake_service.hpp"
#include "tavro/app/gemini_key.hpp"
#include "tavro/app/translators.hpp"
#include "tavro/app/vision_translate.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/platform/secret_store.hpp"
#include "tavro/testing/scoped_endpoints.hpp"
#include "tavro/testing/scoped_secret_store.hpp"

namespace tavro::app {
namespace {

using Kind = TranslatorBuildError::Kind;

class TranslatorFactory : public ::testing::Test {
 protected:
  testing::ScopedSecretStore store_;
};

// Ids match exactly, case included: "Gemini" is not "gemini" and ends as NoLocalEngine, the same
// kind "local" gets. The error carries the id back as it was given.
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
  // The token is in the store by now, so this covers a read that fails: the factory answers the
  // same kind as for no token at all.
  store_->fail_with(SecretError{SecretError::Step::Get, "no bus"});
  auto r = make_translator("tavro-cloud", "m");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::NoSessionToken);
}

TEST_F(TranslatorFactory, BuildsEachProviderWithTheStoredSecretsAndGivenAddresses) {
  testing::FakeService svc;
  ASSERT_TRUE(store_->set(cloud::kSessionTokenAccount, "tok"));
  ASSERT_TRUE(store_gemini_key("key"));
  // The Gemini address already ends in /models and the translator appends
  // "/gemini-x:generateContent" to it, while the Ollama one adds /api/generate to a bare base.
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

// Built without addresses of their own (as the caption pipeline and the region flow build
// them), the cloud and Gemini translators and the Gemini key's proof go to the addresses in
// use, which a test run replaces: never to the build's.
TEST_F(TranslatorFactory, WithoutAddressesGivenEachProviderUsesTheAddressesInUse) {
  testing::FakeService svc;
  testing::ScopedEndpoints at(testing::endpoints_at(svc.base()));
  ASSERT_TRUE(store_->set(cloud::kSessionTokenAccount, "tok"));
  const mt::TranslateRequest req{"a", {}, "en", "pt", std::nullopt};

  svc.reply(200, R"({"translated":"Olá"})");
  EXPECT_EQ(vision_translate({"tavro-cloud", "tavro-cloud", "Hello", "auto", "pt"}).value_or(""), "Olá");
  EXPECT_EQ(svc.last().path, "/v1/translate");

  svc.reply(200, R"({"candidates":[{"content":{"parts":[{"text":"c"}]}}]})");
  // The proof sends a request, answered by the reply set above, and stores the key. Without that
  // stored key make_translator below would end in NoGeminiKey.
  ASSERT_TRUE(prove_and_store_gemini_key("key").ok());
  // The model the proof asks is left open, so the check stops at the path's prefix.
  EXPECT_TRUE(svc.last().path.starts_with("/v1beta/models/")) << svc.last().path;
  auto gemini = make_translator("gemini", "gemini-x");
  ASSERT_TRUE(gemini);
  EXPECT_EQ((*gemini)->translate(req).value_or(""), "c");
  EXPECT_EQ(svc.last().path, "/v1beta/models/gemini-x:generateContent");
}

TEST_F(TranslatorFactory, ARegionTextIsTranslatedOnceOrAnswersTheReasonTheCardShows) {
  const std::pair<const char*, const char*> refused[] = {
      {"tavro-cloud", "O tradutor Tavro Cloud precisa da sua conta: entre na sua conta Tavro em Ajustes para traduzir."},
      {"gemini", "Chave Gemini não configurada. Vá em Settings → Tradutor."},
      {"local", "motor local: o motor local ainda não está disponível no Linux"},
  };
  // These are refused before the fake service exists: the reason comes from building the
  // translator, not from a reply.
  for (const auto& [provider, reason] : refused) {
    auto r = vision_translate({provider, "m", "Hello", "auto", "pt"});
    ASSERT_FALSE(r) << provider;
    EXPECT_EQ(r.error(), reason);
  }

  testing::FakeService svc;
  ASSERT_TRUE(store_->set(cloud::kSessionTokenAccount, "tok"));
  const TranslatorEndpoints ep{svc.base(), svc.base() + "/models", svc.base()};
  svc.reply(200, R"({"translated":"Olá"})");
  auto ok = vision_translate({"tavro-cloud", "tavro-cloud", "Hello", "auto", "pt"}, ep);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "Olá");
  auto body = parse_json(svc.last().body);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["text"], "Hello");
  EXPECT_EQ((*body)["from"], "auto");
  // The caller passes no source: vision_translate adds it, while "auto" goes out unchanged.
  EXPECT_EQ((*body)["source"], "vision");

  svc.reply(503, R"({"error":"busy"})");
  auto failed = vision_translate({"tavro-cloud", "tavro-cloud", "Hello", "auto", "pt"}, ep);
  ASSERT_FALSE(failed);
  // rfind from position 0 can match only at the start, so this is a prefix test. Either prefix
  // passes for a 503.
  EXPECT_EQ(failed.error().rfind("tradutor indisponível: ", 0) == 0 || failed.error().rfind("falha de tradução: ", 0) == 0,
            true)
      << failed.error();
}

}  // namespace
}  // namespace tavro::app
