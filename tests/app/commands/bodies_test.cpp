// The bodies wired in this build, driven through the dispatcher as a page drives them.
#include <gtest/gtest.h>

#include <fstream>

#include "command_fixture.hpp"
#include "tavro/build_config.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/testing/eventually.hpp"
#include "tavro/testing/model_files.hpp"
#include "tavro/testing/scoped_secret_store.hpp"
#include "voice_hub.hpp"

namespace tavro::commands {
namespace {

class Bodies : public testing::CommandFixture {};

TEST_F(Bodies, PreferenceSettersStoreAndAnnounce) {
  // 1.7 is above the range and is brought down to 1 instead of being refused. The file, the getter
  // and the event must all carry the limited value, not the one sent.
  EXPECT_TRUE(value_of("set_bg_alpha", {{"value", 1.7}}).is_null());
  EXPECT_EQ(testing::read_file(data.data() / ".bg-alpha"), "1");
  EXPECT_EQ(value_of("get_bg_alpha"), Json(1.0));
  // Counted before the other setters run, so the single event can only come from the alpha change.
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].name, "overlay:bg-alpha");
  EXPECT_EQ(sink.events()[0].payload, Json(1.0));

  // An unknown size is an error, unlike the alpha above, and the getter still answers the earlier
  // value.
  EXPECT_EQ(error_of("set_caption_size", {{"size", "XL"}}), "tamanho inválido: XL");
  EXPECT_EQ(value_of("get_caption_size"), "m");

  value_of("set_click_through", {{"on", true}});
  EXPECT_EQ(windows.click_through_calls, 1);
  EXPECT_EQ(value_of("get_click_through"), true);

  // Codes are matched exactly, so the upper case form is not in the catalogue.
  EXPECT_EQ(error_of("set_active_lang", {{"code", "EN"}}), "idioma `EN` não está no catálogo");
  value_of("set_active_lang", {{"code", "auto"}});
  // Automatic detection is held as an empty optional, not as the text "auto"; code that reads the
  // configuration has to treat no value as detection.
  EXPECT_EQ(state.config_copy().whisper_lang, std::nullopt);
  auto langs = value_of("list_languages");
  // Ten rows in all, with the automatic entry first. It is the active one here because it was
  // chosen just above, and the next row must then be inactive.
  ASSERT_EQ(langs.size(), 10u);
  EXPECT_EQ(langs[0], Json::parse(R"({"code":"auto","name":"Auto-detectar","native":"Auto","auto":true,"active":true})"));
  EXPECT_EQ(langs[1]["active"], false);
}

TEST_F(Bodies, PreferenceWriteFailureEmitsNothing) {
  // The data folder cannot be created under a plain file.
  std::filesystem::remove_all(data.data());
  // The parent folder has to exist, or the plain file could not be written in its place.
  std::filesystem::create_directories(data.data().parent_path());
  { std::ofstream(data.data()) << "not a folder"; }
  // The two setters report the same obstacle with different prefixes, as they fail at different
  // steps. Neither may announce a value that was not stored.
  EXPECT_TRUE(error_of("set_medicao_uso", {{"ligada", false}}).starts_with("mkdir: "));
  EXPECT_TRUE(error_of("set_show_original", {{"on", false}}).starts_with("salvar pref: "));
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(Bodies, UiLanguage) {
  // The match is case-sensitive: pt-br is refused while pt-BR below is accepted.
  EXPECT_EQ(error_of("set_ui_lang", {{"lang", "pt-br"}}), "idioma desconhecido: pt-br");
  // The current language changes nothing and rebuilds nothing.
  EXPECT_TRUE(value_of("set_ui_lang", {{"lang", "pt-BR"}}).is_null());
  // No file may appear, which shows that the unchanged language returns before the write and not
  // merely before the tray rebuild.
  EXPECT_FALSE(std::filesystem::exists(data.data() / "ui-lang"));
  EXPECT_EQ(windows.tray_rebuilt, 0);
  EXPECT_TRUE(value_of("set_ui_lang", {{"lang", "es"}}).is_null());
  EXPECT_EQ(testing::read_file(data.data() / "ui-lang"), "es");
  EXPECT_EQ(windows.tray_rebuilt, 1);
}

TEST_F(Bodies, SettingsWindowRequests) {
  EXPECT_TRUE(value_of("abrir_ajustes", {{"aba", "translator"}}).is_null());
  EXPECT_EQ(windows.settings_shown, 1);
  // Exactly one event, whose payload is the bare tab name and not an object.
  ASSERT_EQ(sink.names(), std::vector<std::string>{"ui:abrir-aba"});
  EXPECT_EQ(sink.events()[0].payload, "translator");

  // Without a settings window the tab event is not sent.
  sink.clear();
  windows.has_settings = false;
  // The command still succeeds without the window; only the event is dropped.
  EXPECT_TRUE(value_of("abrir_ajustes", {{"aba", "account"}}).is_null());
  EXPECT_TRUE(sink.events().empty());

  // The update card: shown only where a settings window exists.
  EXPECT_TRUE(value_of("update_abrir").is_null());
  EXPECT_TRUE(sink.events().empty());
  windows.has_settings = true;
  EXPECT_TRUE(value_of("update_abrir").is_null());
  ASSERT_EQ(sink.names(), std::vector<std::string>{"update:show"});
  EXPECT_TRUE(sink.events()[0].payload.is_null());
}

TEST_F(Bodies, WhisperModelChoice) {
  // Puts a model file in place so that one row is downloaded and can be chosen later.
  data.put("ggml-base.bin", testing::whisper_model_bytes());
  auto rows = value_of("list_whisper_models");
  // The list holds four models whether or not their files are present; the base model is the
  // second row.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1]["id"], "ggml-base.bin");
  EXPECT_EQ(rows[1]["downloaded"], true);
  // Being downloaded does not make a model active; that takes the explicit choice below.
  EXPECT_EQ(rows[1]["active"], false);

  // A model the list knows is still refused while its file is absent.
  EXPECT_EQ(error_of("set_active_whisper", {{"id", "ggml-small.bin"}}), "modelo `ggml-small.bin` ainda não baixado");
  // The overlay said the configured model is missing; the model made active by hand takes
  // that back and says what comes next.
  {
    // Written straight into the configuration, because the command has just refused this model.
    // The lock is the one that guards the configuration.
    std::lock_guard lock(state.config_mutex);
    state.config.whisper_model_id = "ggml-small.bin";
  }
  // The start has to fail here, since the configured model has no file; that failure is what puts
  // the missing model message on the overlay.
  ASSERT_FALSE(pipeline.start(true).ok());
  EXPECT_TRUE(value_of("set_active_whisper", {{"id", "ggml-base.bin"}}).is_null());
  // Gives the status of the latest overlay event, as each match overwrites the one before, or an
  // empty text when there is none.
  const auto overlay_says = [&] {
    std::string last;
    for (const auto& e : sink.events())
      if (e.name == "overlay:status") last = e.payload.value("status", "");
    return last;
  };
  // Waits for the text instead of reading it once, because the status may arrive after the command
  // has returned. On failure the last status seen is printed.
  EXPECT_TRUE(testing::eventually([&] { return overlay_says() == "pronto — inicie em Settings"; })) << overlay_says();
  // The choice must reach both the file, which outlives the process, and the configuration in
  // memory.
  EXPECT_EQ(testing::read_file(data.data() / ".active"), "ggml-base.bin");
  EXPECT_EQ(state.config_copy().whisper_model_id, "ggml-base.bin");
  EXPECT_EQ(value_of("list_whisper_models")[1]["active"], true);

  // A name that reaches outside the data folder is refused even when the file exists.
  std::ofstream(data.data().parent_path() / "escape.bin") << "x";
  EXPECT_EQ(error_of("set_active_whisper", {{"id", "../escape.bin"}}),
            "modelo `../escape.bin` não é um nome de arquivo válido");
  // This name has no separator in it, so a check that looks only for slashes would let it through.
  EXPECT_EQ(error_of("set_active_whisper", {{"id", ".."}}), "modelo `..` não é um nome de arquivo válido");
  // Neither refused name may disturb the earlier choice, on disk or in memory.
  EXPECT_EQ(testing::read_file(data.data() / ".active"), "ggml-base.bin");
  EXPECT_EQ(state.config_copy().whisper_model_id, "ggml-base.bin");
}

TEST_F(Bodies, FixedAnswers) {
  EXPECT_EQ(value_of("get_app_version"), build::kVersion);
  EXPECT_EQ(value_of("get_global_shortcut_label"), "Ctrl+Alt+L");
  // The site in use (the tests' closed loopback one) and the build's support address.
  EXPECT_EQ(value_of("get_contact_info").dump(),
            Json({{"site", "http://127.0.0.1:9"}, {"email", build::kSupportEmail}}).dump());
  // The model file is put in place first, so the answers below show that the local engine is
  // reported unavailable even with its model on disk.
  data.put("translategemma-4b-it.Q4_K_M.gguf", "x");
  EXPECT_EQ(value_of("mt_local_disponivel"), false);
  EXPECT_EQ(error_of("download_gguf_model", {{"id", "translategemma-4b-it.Q4_K_M.gguf"}}),
            "o motor local ainda nao esta disponivel neste sistema");
  EXPECT_EQ(error_of("tutor_listen_start"), "microfone ainda não disponível neste sistema");
  // Cancel and finish succeed though nothing is listening, so a page can call them after a failed
  // start without handling an error.
  EXPECT_TRUE(value_of("tutor_listen_cancel").is_null());
  EXPECT_TRUE(value_of("tutor_listen_finish").is_null());
}

TEST_F(Bodies, TutorWindowNeedsTheSwitch) {
  {
    // Only the value 1 is shown to turn the switch on; "true" leaves it off. The inner block ends
    // this setting before the next one is made.
    testing::ScopedEnv tutor("TAVRO_TUTOR", "true");
    EXPECT_EQ(error_of("tutor_open_window"), "Modo Professor nao esta disponivel nesta versao");
    EXPECT_EQ(windows.tutor_opened, 0);
  }
  testing::ScopedEnv tutor("TAVRO_TUTOR", "1");
  EXPECT_TRUE(value_of("tutor_open_window").is_null());
  EXPECT_EQ(windows.tutor_opened, 1);
}

// The voice download runs as a command task: with every voice file in place it only says
// the voice is ready, before the call is over.
TEST_F(Bodies, TutorVoiceFilesAndTheirDownload) {
  EXPECT_EQ(value_of("tutor_voice_ready"), false);
  // The same command answers differently before and after this line, so the files must be looked
  // up on each call and not remembered from the first.
  testing::put_voice_files(data);
  EXPECT_EQ(value_of("tutor_voice_ready"), true);
  EXPECT_TRUE(value_of("tutor_download_voice", Json::object()).is_null());
  // A single event means no progress steps were sent: with the files in place the task goes
  // straight to done at 100.
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].name, "tutor:voice-download");
  EXPECT_EQ(sink.events()[0].payload, Json::parse(R"({"phase":"done","pct":100,"message":"voz natural pronta"})"));
}

TEST_F(Bodies, HistoryWithoutAStore) {
  EXPECT_EQ(error_of("history_list_sessions"), "Histórico indisponível");
  EXPECT_EQ(error_of("history_search", {{"query", "x"}, {"limit", 5}}), "Histórico indisponível");
  EXPECT_EQ(error_of("history_set_starred", {{"id", 1}, {"starred", true}}), "Histórico indisponível");
  // Lessons answer an empty list where the other history commands give an error, so the page needs
  // no special case for a missing store.
  EXPECT_EQ(value_of("tutor_list_lessons"), Json::array());
  EXPECT_EQ(error_of("history_summarize", {{"sessionId", 1}}), "Histórico indisponível");
}

TEST_F(Bodies, PipelineStatusAndStop) {
  auto status = value_of("get_status");
  // Compared as parsed JSON, so key order does not matter, but every key and value has to match,
  // including the summary text.
  EXPECT_EQ(status, Json::parse(R"({"running":false,"paused":false,"active_model":"ggml-tiny.bin","config_summary":"EN → PT · Whisper Tiny · Tavro Cloud"})"));
  // Stopping a pipeline that is not running succeeds and sends nothing.
  EXPECT_TRUE(value_of("stop_pipeline").is_null());
  EXPECT_TRUE(sink.events().empty());
  // This call makes the current status go out as an event, so a page that loads late learns the
  // state without waiting for a change.
  EXPECT_TRUE(value_of("ui_ready").is_null());
  ASSERT_EQ(sink.names(), std::vector<std::string>{"pipeline:status"});
  EXPECT_EQ(sink.events()[0].payload, Json::parse(R"({"running":false,"paused":false})"));
}

TEST_F(Bodies, ProvidersAndDiagnostic) {
  testing::ScopedSecretStore secrets;
  // The token is saved before any provider is asked for, and the save itself has to succeed for
  // the rest to mean anything.
  ASSERT_TRUE(cloud::save_session_token("tok"));
  auto providers = value_of("list_mt_providers");
  ASSERT_EQ(providers.size(), 2u);
  EXPECT_EQ(providers[0]["id"], "tavro-cloud");
  EXPECT_EQ(providers[0]["active"], true);
  EXPECT_EQ(providers[1]["available"], false);
  // The provider name is checked and refused before anything is announced; the exact event list
  // below would show a stray event from this call.
  EXPECT_EQ(error_of("set_active_mt", {{"provider", "gemini"}, {"model", "m"}}), "provider desconhecido: gemini");
  EXPECT_TRUE(value_of("set_active_mt", {{"provider", "tavro-cloud"}, {"model", "tavro-cloud"}}).is_null());
  // The order is part of the check: the change is announced first, then the readiness.
  EXPECT_EQ(sink.names(), (std::vector<std::string>{"mt:changed", "mt:pronto"}));
  EXPECT_EQ(value_of("get_tradutor_pronto"), true);
  auto diag = value_of("get_diagnostico").get<std::string>();
  // Only the beginning and the end of the report are fixed here, so the lines between them can
  // vary with the machine.
  EXPECT_TRUE(diag.starts_with(std::string("Tavro ") + build::kVersion + "\nLinux · ")) << diag;
  EXPECT_TRUE(diag.ends_with("\nTradutor: tavro-cloud (tavro-cloud)\nAudio: nenhum")) << diag;
}

}  // namespace
}  // namespace tavro::commands
