/*
 * Follows a Gemini key from raw input to the secret store: it is trimmed, checked for control
 * characters, tried in one small request and kept only when that request succeeds. A fake service
 * stands in for the API, so a test sets the reply, makes the call, then looks at both what the
 * service saw and what the store holds. The refusal tests store "old" first, so an overwritten key
 * shows up as well as a lost one.
 */
#include <gtest/gtest.h>

#include "tavro/testing/fake_service.hpp"
#include "tavro/app/gemini_key.hpp"
#include "tavro/mt/provider_prefs.hpp"
#include "tavro/platform/secret_store.hpp"
#include "tavro/testing/scoped_secret_store.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::app {
namespace {

using testing::FakeService;
using namespace std::chrono_literals;

class GeminiKey : public ::testing::Test {
 protected:
  // The probe adds the model and ":generateContent" to this base, so it ends at "models" without a
  // slash.
  GeminiProbeOptions to(const FakeService& svc) { return {svc.base() + "/v1beta/models", 8000ms}; }

  testing::ScopedSecretStore store_;
  testing::ScopedDataDir data_;
};

TEST_F(GeminiKey, ProvesTheTrimmedKeyInAHeaderThenStoresIt) {
  FakeService svc;
  svc.reply(200, "{}");
  // The probe asks the model chosen here, which is why the path below names gemini-2.0-pro.
  ASSERT_TRUE(mt::write_mt_model_pref("gemini", "gemini-2.0-pro"));
  auto r = prove_and_store_gemini_key("  AIza-good \n", to(svc));
  ASSERT_TRUE(r) << r.error();
  auto seen = svc.last();
  EXPECT_EQ(seen.path, "/v1beta/models/gemini-2.0-pro:generateContent");
  EXPECT_EQ(seen.query, "");
  EXPECT_EQ(seen.header("x-goog-api-key"), "AIza-good");
  EXPECT_EQ(seen.body, R"({"contents":[{"parts":[{"text":"hi"}]}],"generationConfig":{"maxOutputTokens":1}})");
  EXPECT_EQ(gemini_api_key(), "AIza-good");
}

TEST_F(GeminiKey, RefusedProbesStoreNothing) {
  // At 300 characters this is longer than the 200 an error text keeps, so the 402 row shows the
  // cut, while the short body of the 500 row comes through whole.
  const std::string long_body(300, 'b');
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {400, "x", "Chave inválida ou sem acesso ao modelo selecionado."},
      {401, "x", "Chave inválida ou sem acesso ao modelo selecionado."},
      {403, "x", "Chave inválida ou sem acesso ao modelo selecionado."},
      {402, long_body, "Gemini respondeu 402 Payment Required: " + long_body.substr(0, 200)},
      {500, "oops", "Gemini respondeu 500 Internal Server Error: oops"},
  };
  FakeService svc;
  ASSERT_TRUE(store_gemini_key("old"));
  for (const auto& k : cases) {
    svc.reply(k.status, k.body);
    auto r = prove_and_store_gemini_key("new", to(svc));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), k.expected);
  }
  // One check after the loop is enough: no round writes "old" again, so a "new" stored by an
  // earlier round would still show here.
  EXPECT_EQ(gemini_api_key(), "old");
}

TEST_F(GeminiKey, BlankKeySendsNothingAndSlowProbeStoresNothing) {
  FakeService svc;
  auto blank = prove_and_store_gemini_key(" \t ", to(svc));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "Chave vazia.");
  EXPECT_TRUE(svc.seen().empty());

  // The reply comes after 1500 ms against a limit of 200 ms, so the probe gives up first. rfind
  // from position 0 can match only at the start, so just the fixed prefix of the error is
  // compared.
  svc.reply(200, "{}", "application/json", 1500ms);
  auto slow = prove_and_store_gemini_key("k", {svc.base(), 200ms});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().rfind("Sem conexão com o Gemini: ", 0), 0u) << slow.error();
  EXPECT_FALSE(gemini_api_key());
}

// A key that would add header lines is refused before it is sent or stored, and a probe
// answered by a redirect to another host neither follows it with the key nor stores the key.
TEST_F(GeminiKey, KeysThatCouldInjectHeadersOrFollowRedirectsAwayAreNotStored) {
  FakeService svc;
  FakeService elsewhere;
  ASSERT_TRUE(store_gemini_key("old"));
  // The last key needs its length of 3: built from the literal alone, the string would stop at the
  // NUL and be a plain "k".
  for (const std::string& key : {std::string("k\r\nX-Evil: 1"), std::string("k\nx"), std::string("k\0x", 3)}) {
    auto r = prove_and_store_gemini_key(key, to(svc));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Chave inválida: contém caracteres de controle.");
  }
  EXPECT_TRUE(svc.seen().empty());

  svc.redirect(307, elsewhere.base() + "/v1beta/models/x:generateContent");
  auto r = prove_and_store_gemini_key("new", to(svc));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Gemini respondeu 307 Temporary Redirect: ");
  EXPECT_TRUE(elsewhere.seen().empty());
  EXPECT_EQ(gemini_api_key(), "old");
}

TEST_F(GeminiKey, StoreAndDeleteErrorsNameTheirStep) {
  EXPECT_TRUE(remove_gemini_key());  // nothing stored is fine
  ASSERT_TRUE(store_gemini_key("k"));
  EXPECT_EQ(gemini_api_key(), "k");
  ASSERT_TRUE(remove_gemini_key());
  EXPECT_FALSE(gemini_api_key());

  store_->fail_with(SecretError{SecretError::Step::Open, "locked"});
  EXPECT_EQ(store_gemini_key("k").error(), "keyring: locked");
  EXPECT_EQ(remove_gemini_key().error(), "keyring: locked");
  EXPECT_FALSE(gemini_api_key());
  // Each fail_with replaces the one before, so the store now fails at Set and no longer at Open.
  // The prefix follows the step: "keyring" for both operations when opening fails, otherwise the
  // operation's own words.
  store_->fail_with(SecretError{SecretError::Step::Set, "disk full"});
  EXPECT_EQ(store_gemini_key("k").error(), "salvar chave: disk full");
  store_->fail_with(SecretError{SecretError::Step::Delete, "denied"});
  EXPECT_EQ(remove_gemini_key().error(), "remover chave: denied");
}

}  // namespace
}  // namespace tavro::app
