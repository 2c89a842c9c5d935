// The Home tab services: checklist, system analysis and opening addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <thread>

#include "command_fixture.hpp"
#include "tavro/app/gemini_key.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/cloud/whisper_download_record.hpp"
#include "tavro/commands/readiness.hpp"
#include "tavro/testing/eventually.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/model_files.hpp"
#include "tavro/testing/scoped_secret_store.hpp"

namespace tavro::commands {
namespace {

class Checklist : public testing::CommandFixture {
 protected:
  Checklist() { EXPECT_TRUE(cloud::save_session_token("tok")); }
  testing::ScopedEnv provider_env{"MT_PROVIDER", std::nullopt};
  testing::ScopedEnv model_env{"MT_MODEL", std::nullopt};
  testing::ScopedSecretStore secrets;
};

TEST_F(Checklist, WhisperItemLooksForAnyGgmlBinFile) {
  struct Row {
    const char* file;  // nullptr: empty folder
    const char* status;
  };
  const Row rows[] = {{nullptr, "warn"}, {"ggml-base.part", "warn"}, {"ggml-base.bin.part", "warn"},
                      {"ggml-anything.bin", "ok"}, {"GGML-base.bin", "warn"}};
  for (const auto& r : rows) {
    testing::ScopedDataDir dir;
    if (r.file) dir.put(r.file, testing::whisper_model_bytes());
    auto items = checklist_json(setup_checklist());
    SCOPED_TRACE(r.file ? r.file : "(none)");
    EXPECT_EQ(items[0]["id"], "whisper");
    EXPECT_EQ(items[0]["status"], r.status);
  }
  // A page saved under a model's name by an older version is no model.
  testing::ScopedDataDir dir;
  dir.put("ggml-base.bin", "<!DOCTYPE html><html></html>");
  EXPECT_EQ(checklist_json(setup_checklist())[0]["status"], "warn");
}

TEST_F(Checklist, ItemsInOrderWithTheirActions) {
  auto items = value_of("get_setup_status");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["sub"],
            "Nenhum modelo Whisper baixado. Sem ele a transcrição não inicia. Pra começar rápido, baixe o menor (Base).");
  EXPECT_EQ(items[0]["action_label"], "Baixar");
  EXPECT_EQ(items[0]["action"], "open-tab:audio");
  // The default provider is the cloud: ready, no button, both action keys written as null.
  EXPECT_EQ(items[1]["id"], "translator");
  EXPECT_EQ(items[1]["status"], "ok");
  EXPECT_TRUE(items[1].contains("action_label") && items[1]["action_label"].is_null());
  EXPECT_TRUE(items[1]["action"].is_null());
  EXPECT_EQ(items[2]["id"], "audio-perm");
  EXPECT_EQ(items[2]["status"], "ok");

  data.put("ggml-small.bin", testing::whisper_model_bytes());
  EXPECT_EQ(value_of("get_setup_status")[0]["sub"], "Modelo Whisper instalado (padrão).");
  data.put(".active", " ggml-small.bin\n");
  EXPECT_EQ(value_of("get_setup_status")[0]["sub"], "Modelo Whisper instalado (ggml-small.bin).");
}

// Without a model, the item tells what became of the download the user waits for.
TEST_F(Checklist, WhisperItemTellsTheAwaitedDownload) {
  cloud::clear_whisper_download_records();
  struct Row {
    std::function<void()> note;
    const char* status;
    std::string sub;
    bool action;
  };
  const Row rows[] = {
      {[] { cloud::note_whisper_download_started("ggml-base.bin"); }, "info",
       "Baixando o modelo ggml-base.bin… A transcrição funciona assim que ele chegar.", false},
      {[] { cloud::note_whisper_download_failed("ggml-base.bin", "HTTP: Could not resolve host: huggingface.co"); },
       "warn",
       "O download do modelo ggml-base.bin falhou: HTTP: Could not resolve host: huggingface.co. Sem ele a transcrição "
       "não inicia — tente de novo em Áudio.",
       true},
  };
  for (const auto& r : rows) {
    r.note();
    auto item = value_of("get_setup_status")[0];
    SCOPED_TRACE(r.sub);
    EXPECT_EQ(item["status"], r.status);
    EXPECT_EQ(item["sub"], r.sub);
    EXPECT_EQ(item["action"], r.action ? Json("open-tab:audio") : Json(nullptr));
  }
  cloud::clear_whisper_download_records();
}

TEST_F(Checklist, TranslatorItemFollowsTheStoredProvider) {
  // "gemini" stored by hand reads as the cloud.
  data.put(".active-mt-provider", "gemini");
  EXPECT_EQ(value_of("get_setup_status")[1]["status"], "ok");
  // An unknown id depends on the local engine's model file, which is missing.
  data.put(".active-mt-provider", "Gemini");
  auto item = value_of("get_setup_status")[1];
  EXPECT_EQ(item["status"], "warn");
  EXPECT_EQ(item["sub"], "Baixe o tradutor offline (uma vez, ~2,5 GB) ou troque pra Tavro Cloud.");
  EXPECT_EQ(item["action_label"], "Baixar tradutor");
  EXPECT_EQ(item["action"], "open-tab:translator");
  data.put(".active-mt-model-local", "tradutor.gguf");
  data.put("tradutor.gguf", "x");
  item = value_of("get_setup_status")[1];
  EXPECT_EQ(item["status"], "ok");
  EXPECT_EQ(item["sub"], "Tradutor offline instalado e pronto — roda no seu computador, sem nuvem.");
}

// The row names the provider in force and what it still needs: the cloud a signed-in
// account, Gemini its key.
TEST_F(Checklist, TranslatorItemNamesTheProviderInForceAndWhatItLacks) {
  struct Row {
    const char* env;  // MT_PROVIDER, nullptr: unset
    bool signed_in;
    bool gemini_key;
    const char* status;
    const char* sub;
    const char* action;
  } rows[] = {
      {nullptr, false, false, "warn",
       "Tradução na nuvem Tavro escolhida, mas falta entrar na sua conta — sem login nenhuma tradução roda.",
       "open-tab:account"},
      {nullptr, true, false, "ok",
       "Tradução na nuvem Tavro ativa — roda nos nossos servidores, nada pra configurar no seu computador.", nullptr},
      {"gemini", true, false, "warn",
       "Gemini escolhido por MT_PROVIDER, mas sem chave — adicione a chave em Tradução.", "open-tab:translator"},
      {"gemini", false, true, "ok",
       "Gemini ativo (escolhido por MT_PROVIDER) — traduz com a sua chave (gemini-2.5-flash).", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.env ? r.env : "(unset)") + (r.signed_in ? " signed in" : ""));
    testing::ScopedEnv env("MT_PROVIDER", r.env ? std::optional<std::string>(r.env) : std::nullopt);
    ASSERT_TRUE(r.signed_in ? cloud::save_session_token("tok") : cloud::delete_session_token());
    ASSERT_TRUE(r.gemini_key ? secrets->set(app::kGeminiKeyAccount, "k") : secrets->remove(app::kGeminiKeyAccount));
    auto item = value_of("get_setup_status")[1];
    EXPECT_EQ(item["status"], r.status);
    EXPECT_EQ(item["sub"], r.sub);
    EXPECT_EQ(item["action"], r.action ? Json(r.action) : Json(nullptr));
    EXPECT_EQ(value_of("get_tradutor_pronto"), Json(std::string(r.status) == "ok"));
  }
}

// Ollama is ready only when its server answers and holds the model in force: each case as
// the row says it, with the fix the user can run.
TEST_F(Checklist, OllamaItemAsksTheServerForItsModel) {
  testing::ScopedEnv env("MT_PROVIDER", std::string("ollama"));
  testing::LoopbackServer ollama;
  std::string tags = R"({"models":[{"name":"gemma3:4b"},{"name":"translategemma:latest"}]})";
  ollama.server().Get("/api/tags", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(tags, "application/json");
  });
  ollama.start();
  struct Row {
    const char* model;  // MT_MODEL
    const char* status;
    std::string sub;
  } rows[] = {
      {"gemma3:4b", "ok", "Ollama ativo (escolhido por MT_PROVIDER) — traduz pelo servidor Ollama deste computador (gemma3:4b)."},
      {"translategemma", "ok",
       "Ollama ativo (escolhido por MT_PROVIDER) — traduz pelo servidor Ollama deste computador (translategemma)."},
      {"translategemma:4b", "warn",
       "Ollama responde, mas o modelo `translategemma:4b` não está instalado — rode `ollama pull translategemma:4b`."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.model);
    testing::ScopedEnv model("MT_MODEL", std::string(r.model));
    auto item = checklist_json(setup_checklist(ollama.base()))[1];
    EXPECT_EQ(item["status"], r.status);
    EXPECT_EQ(item["sub"], r.sub);
    EXPECT_TRUE(item["action"].is_null());
  }
  // A server that answers something else, and none at all.
  tags = "<html>";
  auto item = checklist_json(setup_checklist(ollama.base()))[1];
  EXPECT_EQ(item["sub"], "Ollama escolhido por MT_PROVIDER, mas o servidor não responde (resposta sem lista de modelos) — "
                         "verifique se `ollama serve` está rodando.");
  const std::string gone = ollama.base();
  ollama.stop();
  item = checklist_json(setup_checklist(gone))[1];
  EXPECT_EQ(item["status"], "warn");
  const std::string sub = item["sub"];
  EXPECT_TRUE(sub.starts_with("Ollama escolhido por MT_PROVIDER, mas o servidor não responde (")) << sub;
  EXPECT_TRUE(sub.ends_with(") — verifique se `ollama serve` está rodando.")) << sub;
}

TEST(SystemAnalysis, MemoryDecidesTheRecommendation) {
  constexpr std::uint64_t GiB = 1ull << 30;
  struct Row {
    std::uint64_t bytes;
    unsigned ram_gb;
    const char* level;
  };
  const Row rows[] = {{GiB * 159 / 10, 15, "constrained"}, {GiB * 16, 16, "good"}, {0, 16, "good"}, {GiB * 4, 4, "constrained"}};
  for (const auto& r : rows) {
    auto a = system_analysis_for(r.bytes);
    EXPECT_EQ(a["info"]["ram_gb"], r.ram_gb);
    EXPECT_EQ(a["recommendation"]["level"], r.level);
  }
  auto low = system_analysis_for(GiB * 8);
  EXPECT_EQ(low.dump().substr(0, 9), R"({"info":{)");
  EXPECT_EQ(low["info"]["chip"], "PC Linux");
  EXPECT_EQ(low["info"]["is_apple_silicon"], false);
  EXPECT_EQ(low["info"]["os_version"], "Linux");
  EXPECT_EQ(low["recommendation"]["title"], "Linux — Cloud recomendado");
  EXPECT_TRUE(low["recommendation"]["message"].get<std::string>().starts_with(
      "8 GB de RAM: a transcrição roda aqui em CPU"));
  auto high = system_analysis_for(GiB * 32);
  // Recognition is local here; translation goes to the provider in force.
  EXPECT_EQ(high["recommendation"]["title"], "Linux pronto — a transcrição roda no seu PC");
  EXPECT_EQ(high["recommendation"]["message"],
            "32 GB de RAM. A transcrição roda aqui no seu PC (em CPU por enquanto — modelos grandes ficam mais "
            "lentos). A tradução vai pro provedor ativo na aba Tradução: a nuvem Tavro, a menos que outro tenha "
            "sido escolhido.");
}

// A folder of stand-in programs that write their arguments to a file.
class FakePrograms {
 public:
  void add(const std::string& name) {
    const auto script = dir_.path() / name;
    // The marker appears only once the arguments are written (PATH holds nothing but these
    // programs, so the script sticks to shell builtins).
    const auto args = (dir_.path() / (name + ".args")).string();
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args << "' && : > '" << args << ".done'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  // The arguments the program received, waiting for it to run.
  std::string args_of(const std::string& name) {
    const auto file = dir_.path() / (name + ".args");
    testing::eventually([&] { return std::filesystem::exists(file.string() + ".done"); });
    return testing::read_file(file);
  }
  std::string path() const { return dir_.path().string(); }

 private:
  testing::TempDir dir_;
};

TEST(OpenExternal, OnlyWebMailAndSettingsAddresses) {
  FakePrograms programs;
  programs.add("xdg-open");
  testing::ScopedEnv path("PATH", programs.path());
  const char* refused[] = {"file:///C:/", "ms-settings:privacy-microphone", "javascript:alert(1)", " https://x",
                           "httpx://a", "mailto", "", "tel:123"};
  for (const char* url : refused) {
    auto r = open_external(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error(), std::string("scheme não permitido: ") + url);
  }
  // The scheme test ignores case; the address is handed on as given, as one argument.
  ASSERT_TRUE(open_external("HTTPS://Example.com/A B;$(x)").ok());
  EXPECT_EQ(programs.args_of("xdg-open"), "HTTPS://Example.com/A B;$(x)\n");
}

// The contact button's mail goes to the desktop's mail program, through the same opener.
TEST(OpenExternal, MailAddressesGoToTheDesktopsMailProgram) {
  FakePrograms programs;
  programs.add("xdg-open");
  testing::ScopedEnv path("PATH", programs.path());
  const std::string mail = "mailto:suporte@tavro.invalid?subject=Tavro&body=a%0Ab;$(x)";
  ASSERT_TRUE(open_external(mail).ok());
  EXPECT_EQ(programs.args_of("xdg-open"), mail + "\n");
}

TEST(OpenExternal, SoundSettingsOpenTheDesktopsSettings) {
  FakePrograms programs;
  programs.add("pavucontrol");
  testing::ScopedEnv path("PATH", programs.path());
  ASSERT_TRUE(open_external("settings:sound").ok());
  // Started without arguments (printf prints one empty line for none).
  EXPECT_EQ(programs.args_of("pavucontrol"), "\n");

  auto unknown = open_external("settings:display");
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(unknown.error().starts_with("abrir link: ")) << unknown.error();
}

// The sound settings button stands only where a program opens them; elsewhere the row says
// where the input is chosen instead of offering a button that always fails.
TEST(SoundSettings, OfferedOnlyWhereAProgramForThemIsInstalled) {
  for (const char* installed : {"pavucontrol", "gnome-control-center", ""}) {
    SCOPED_TRACE(installed);
    FakePrograms programs;
    if (*installed) programs.add(installed);
    testing::ScopedEnv path("PATH", programs.path());
    const auto audio = checklist_json(setup_checklist())[2];
    EXPECT_EQ(audio["id"], "audio-perm");
    EXPECT_EQ(audio["status"], "ok");
    const std::string sub = audio["sub"];
    if (*installed) {
      EXPECT_EQ(audio["action"], "open-url:settings:sound");
      EXPECT_EQ(audio["action_label"], "Abrir Configurações");
      EXPECT_NE(sub.find("em Configurações → Som"), std::string::npos) << sub;
    } else {
      EXPECT_TRUE(audio["action"].is_null());
      EXPECT_TRUE(audio["action_label"].is_null());
      EXPECT_NE(sub.find("controle de volume do painel, com `pactl set-default-source`, ou instalando o pavucontrol"),
                std::string::npos)
          << sub;
      auto opened = open_external("settings:sound");
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), "abrir link: No such file or directory");
    }
  }
}

TEST(OpenExternal, MissingOpenerIsReported) {
  testing::TempDir empty;
  testing::ScopedEnv path("PATH", empty.path().string());
  auto r = open_external("https://example.com");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "abrir link: No such file or directory");
}

}  // namespace
}  // namespace tavro::commands
