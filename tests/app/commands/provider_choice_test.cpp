/*
 * Checks how the translation provider in force follows from the session token, the dot-files in
 * the data folder and the MT_PROVIDER and MT_MODEL variables, and what the page's commands change.
 * The tests set those inputs through the fixture, then read the result back through
 * list_mt_providers, translator_ready and get_diagnostico, which take no state. The commands that
 * change a choice or a key take state_ as well, and their effects are looked for in its config, in
 * the stored files and in the events sink_ recorded. The variable wins over the stored choice, so
 * a test of stored values needs it unset.
 */
#include <gtest/gtest.h>

#include "tavro/build_config.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/commands/provider_choice.hpp"
#include "tavro/mt/provider_prefs.hpp"
#include "tavro/platform/secret_store.hpp"
#include "tavro/testing/fake_service.hpp"
#include "tavro/testing/scoped_secret_store.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::app {
namespace {

using namespace tavro::commands;

using namespace std::chrono_literals;

class ProviderChoice : public ::testing::Test {
 protected:
  // Both variables start unset, or a value inherited from the shell that runs the tests would
  // override what they store.
  testing::ScopedEnv provider_env_{"MT_PROVIDER", std::nullopt};
  testing::ScopedEnv model_env_{"MT_MODEL", std::nullopt};
  testing::ScopedSecretStore store_;
  testing::ScopedDataDir data_;
  RecordingSink sink_;
  WindowOps shell_;
  // Declared last because it is built from sink_ and shell_: members are constructed in this order
  // and destroyed in reverse.
  AppState state_{PipelineConfig{}, nullptr, sink_, shell_};
};

TEST_F(ProviderChoice, StoredValuesDecideTheActiveRow) {
  ASSERT_TRUE(cloud::save_session_token("tok"));
  // The case without a file must come first, as data_ is shared by the loop and nothing removes
  // the file once put. " gemini\n" is trimmed and reads as the cloud, as do "ollama" and "local";
  // "Gemini" differs in case, matches no row and leaves both inactive.
  struct Case {
    std::optional<std::string> stored;
    bool cloud_active;
  } cases[] = {{std::nullopt, true}, {" gemini\n", true}, {"ollama", true}, {"local", true},
               {"Gemini", false}};
  for (const auto& k : cases) {
    if (k.stored) data_.put(".active-mt-provider", *k.stored);
    auto rows = list_mt_providers();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(to_json(rows[0]).dump(),
              Json({{"id", "tavro-cloud"}, {"name", "Tavro Cloud"},
                    {"tagline", "Tradução premium na nossa nuvem."}, {"requires_key", false},
                    {"active", k.cloud_active}, {"available", true}})
                  .dump());
    EXPECT_EQ(rows[1].id, "local");
    EXPECT_FALSE(rows[1].available);
    EXPECT_FALSE(rows[1].active);
    // With a token saved the cloud is ready. "Gemini" falls back to the local engine's model file,
    // which this test never puts, so it is not.
    EXPECT_EQ(translator_ready(), k.cloud_active);
  }
}

// The cloud translates nothing without a session, so it is not ready without one.
TEST_F(ProviderChoice, CloudIsReadyOnlyWithASessionToken) {
  EXPECT_FALSE(translator_ready());
  // An empty token can be saved but counts as no session.
  ASSERT_TRUE(cloud::save_session_token(""));
  EXPECT_FALSE(translator_ready());
  ASSERT_TRUE(cloud::save_session_token("tok"));
  EXPECT_TRUE(translator_ready());
  ASSERT_TRUE(cloud::delete_session_token());
  EXPECT_FALSE(translator_ready());
  EXPECT_NE(get_diagnostico().find("Tradutor: tavro-cloud (tavro-cloud) — NAO configurado"), std::string::npos);
}

// MT_PROVIDER is the provider in force: its row follows the two fixed ones, marked active,
// readiness asks what it needs, and choosing it from the page stores nothing.
TEST_F(ProviderChoice, ProviderFromTheEnvironmentIsTheOneInForce) {
  // Token and file both speak for the cloud, so the inactive rows below can only come from the
  // variable.
  ASSERT_TRUE(cloud::save_session_token("tok"));
  data_.put(".active-mt-provider", "tavro-cloud");
  {
    testing::ScopedEnv env("MT_PROVIDER", std::string("gemini"));
    auto rows = list_mt_providers();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].active);
    EXPECT_FALSE(rows[1].active);
    EXPECT_EQ(to_json(rows[2]).dump(),
              Json({{"id", "gemini"}, {"name", "Gemini"},
                    {"tagline", "Escolhido por MT_PROVIDER: traduz pelo Google Gemini com a sua chave."},
                    {"requires_key", true}, {"active", true}, {"available", true}})
                  .dump());
    EXPECT_FALSE(translator_ready());  // no key stored
    ASSERT_TRUE(store_->set(app::kGeminiKeyAccount, "key"));
    EXPECT_TRUE(translator_ready());
    // "Audio" right after the line break shows that the not-configured suffix is gone now that a
    // key is stored.
    EXPECT_NE(get_diagnostico().find("\nTradutor: gemini (gemini-2.5-flash)\nAudio"), std::string::npos);

    auto refused = set_active_mt(state_, "gemini", "gemini-2.5-pro");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "gemini vem de MT_PROVIDER e não é salvo: troque o modelo com MT_MODEL");
    EXPECT_FALSE(std::filesystem::exists(data_.data() / ".active-mt-model-gemini"));

    // Another choice cannot take effect in this run: it is refused with the reason and
    // nothing is stored for a later run behind the user's back.
    data_.put(".active-mt-provider", "local");
    // The file and the config both differ from the requested "tavro-cloud", so a write to either
    // would show in the checks below.
    state_.config.mt_provider = "gemini";
    const auto told = sink_.events().size();
    refused = set_active_mt(state_, "tavro-cloud", "tavro-cloud");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "MT_PROVIDER=gemini escolhe o tradutor nesta execução — nada foi trocado. Pra escolher "
                               "aqui, abra o Tavro sem MT_PROVIDER.");
    EXPECT_EQ(testing::read_file(data_.data() / ".active-mt-provider"), "local");
    EXPECT_EQ(state_.config_copy().mt_provider, "gemini");
    EXPECT_EQ(sink_.events().size(), told);
  }
  {
    testing::ScopedEnv env("MT_PROVIDER", std::string("ollama"));
    testing::ScopedEnv model("MT_MODEL", std::string("qwen3:8b"));
    auto rows = list_mt_providers();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].id, "ollama");
    EXPECT_TRUE(rows[2].active);
    EXPECT_FALSE(rows[2].requires_key);
    EXPECT_TRUE(translator_ready());
    // The model comes from MT_MODEL; with it unset, the gemini case above showed that provider's
    // default.
    EXPECT_NE(get_diagnostico().find("\nTradutor: ollama (qwen3:8b)\nAudio"), std::string::npos);
  }
  {
    // A fixed row named by the variable is marked as it stands; an unknown name adds no row.
    testing::ScopedEnv env("MT_PROVIDER", std::string("local"));
    auto rows = list_mt_providers();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].active);
    EXPECT_TRUE(rows[1].active);
    testing::ScopedEnv other("MT_PROVIDER", std::string("deepl"));
    rows = list_mt_providers();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].active || rows[1].active);
  }
  // Without the variable everything is as stored.
  auto rows = list_mt_providers();
  // The file still holds "local" from the first block, which reads as the cloud.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].active);
}

TEST_F(ProviderChoice, UnknownStoredIdIsReadyOnlyWithTheLocalModelFile) {
  data_.put(".active-mt-provider", "Gemini");
  EXPECT_FALSE(translator_ready());
  data_.put("tavro-cloud", "weights");  // the default model name of "local"
  EXPECT_TRUE(translator_ready());
  // A stored name replaces the default, so the weights file put above no longer counts.
  data_.put(".active-mt-model-local", "../escape");
  EXPECT_FALSE(translator_ready());
}

TEST_F(ProviderChoice, SetActiveMtStoresUpdatesAndEmits) {
  ASSERT_TRUE(cloud::save_session_token("tok"));
  ASSERT_TRUE(set_active_mt(state_, "tavro-cloud", "tavro-cloud"));
  EXPECT_EQ(testing::read_file(data_.data() / ".active-mt-provider"), "tavro-cloud");
  // The model is kept in a file of its own per provider, with the id ending the file name.
  EXPECT_EQ(testing::read_file(data_.data() / ".active-mt-model-tavro-cloud"), "tavro-cloud");
  EXPECT_EQ(state_.config_copy().mt_provider, "tavro-cloud");
  EXPECT_EQ(state_.config_copy().mt_model, "tavro-cloud");
  auto ev = sink_.events();
  ASSERT_EQ(ev.size(), 2u);
  // The change is announced first, without a payload, then the readiness, true here because a
  // token is saved.
  EXPECT_EQ(ev[0].name, "mt:changed");
  EXPECT_TRUE(ev[0].payload.is_null());
  EXPECT_EQ(ev[1].name, "mt:pronto");
  EXPECT_EQ(ev[1].payload, Json(true));
}

TEST_F(ProviderChoice, SetActiveMtRefusesWithoutWriting) {
  auto gemini = set_active_mt(state_, "gemini", "m");
  ASSERT_FALSE(gemini);
  EXPECT_EQ(gemini.error(), "provider desconhecido: gemini");
  auto local = set_active_mt(state_, "local", "m");
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error(), "indisponivel: local ainda nao esta disponivel neste sistema");
  // Nothing was put in this test, so even the folder is absent; a refusal that stored something
  // would have created it.
  EXPECT_FALSE(std::filesystem::exists(data_.data()));
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(ProviderChoice, DiagnosticLines) {
  ASSERT_TRUE(cloud::save_session_token("tok"));
  std::string d = get_diagnostico();
  auto nl1 = d.find('\n');
  ASSERT_NE(nl1, std::string::npos);
  EXPECT_EQ(d.substr(0, nl1), std::string("Tavro ") + build::kVersion);
  // Nine bytes, not eight: "Linux" is 5, the two spaces 2, and the middle dot takes 2 in UTF-8.
  EXPECT_EQ(d.substr(nl1 + 1, 9), "Linux · ");
  EXPECT_NE(d.find(" GB RAM\nTradutor: tavro-cloud (tavro-cloud)\nAudio: nenhum"), std::string::npos) << d;
  EXPECT_NE(d.back(), '\n');

  data_.put(".active-mt-provider", "custom");
  data_.put(".active", "ggml-base.bin");
  d = get_diagnostico();
  // An unknown id is shown as stored, with the local engine's default model name. The audio part
  // repeats the name in .active, though no such model file was put.
  EXPECT_NE(d.find("\nTradutor: custom (tavro-cloud) — NAO configurado\nAudio: ggml-base.bin"),
            std::string::npos)
      << d;
}

TEST_F(ProviderChoice, GeminiKeyCommandsEmitReadiness) {
  testing::FakeService svc;
  svc.reply(200, "{}");
  EXPECT_FALSE(has_gemini_key());
  ASSERT_TRUE(set_gemini_key(state_, " k ", {svc.base(), 5000ms}));
  EXPECT_TRUE(has_gemini_key());
  ASSERT_TRUE(delete_gemini_key(state_));
  ASSERT_TRUE(delete_gemini_key(state_));  // nothing stored: still null and still emitted
  // One event for the key that was set and one for each of the two deletes.
  EXPECT_EQ(sink_.names(), (std::vector<std::string>{"mt:pronto", "mt:pronto", "mt:pronto"}));

  // The service's answer decides: the 200 above let the key be stored, this 403 makes the command
  // fail.
  svc.reply(403, "{}");
  EXPECT_FALSE(set_gemini_key(state_, "bad", {svc.base(), 5000ms}));
  EXPECT_EQ(sink_.events().size(), 3u);  // a refused key changes nothing
}

}  // namespace
}  // namespace tavro::app
