// The cloud commands as the pages call them, against loopback stand-ins for the vendor's
// cloud, the model hub and the update feed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "command_fixture.hpp"
#include "tavro/cloud/endpoints.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/cloud/sign_in_links.hpp"
#include "tavro/cloud/whisper_download_record.hpp"
#include "tavro/testing/eventually.hpp"
#include "tavro/testing/diag_capture.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/model_files.hpp"
#include "tavro/testing/scoped_secret_store.hpp"

namespace tavro {
namespace {

using namespace std::chrono_literals;

// A key of the right form; no signature is checked by these commands.
const char* kPublicKey = "RWQBAgMEBQYHCGRlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKD";

// Runs each cloud command through the base fixture's call helper and checks both its reply and
// what it leaves behind in the token store, data folder, config and event sink. The constructor
// registers three routes on a loopback server, starts it, and only then points the endpoints at
// srv_.base(). It begins from closed_endpoints() and replaces four fields, so the others keep
// their closed addresses. The login and feed handlers save what they received in members, which a
// test reads after the command has replied.
class CloudCommands : public testing::CommandFixture {
 protected:
  CloudCommands() {
    auto& s = srv_.server();
    s.Post("/v1/auth/request", [this](const httplib::Request& req, httplib::Response& res) {
      login_body_ = req.body;
      res.set_content(R"({"ok":true})", "application/json");
    });
    s.Get("/feed.json", [this](const httplib::Request& req, httplib::Response& res) {
      metering_ = req.get_header_value("X-Tavro-Medir");
      res.set_content(R"({"version":"9.0.0","notes":null,"url":"http://127.0.0.1:9/p","signature":"s"})",
                      "application/json");
    });
    // The one model the hub serves; a request for another file name matches no route and gets a
    // 404, which the failed-download test relies on.
    s.Get("/models/ggml-base.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(testing::whisper_model_bytes(), "application/octet-stream");
    });
    srv_.start();
    auto e = closed_endpoints();
    e.api_base = srv_.base();
    e.update_feed = srv_.base() + "/feed.json";
    e.update_public_key = kPublicKey;
    e.whisper_base = srv_.base() + "/models";
    cloud::set_endpoints(e);
  }

  testing::LoopbackServer srv_;
  testing::ScopedSecretStore secrets_;
  std::string login_body_, metering_;
};

// Covers the link request, where the address is cleaned before it is sent, and sign-out, which
// removes the token and tells the pages.
TEST_F(CloudCommands, SignInAndOut) {
  EXPECT_TRUE(value_of("request_login_link", {{"email", " Ana@X.COM "}}).is_null());
  EXPECT_EQ(login_body_, R"({"email":"ana@x.com"})");
  EXPECT_EQ(error_of("request_login_link", {{"email", "ana"}}), "Email inválido.");

  ASSERT_TRUE(cloud::save_session_token("t"));
  // Keeps a provider set in the developer's own environment from influencing the event checked
  // below.
  testing::ScopedEnv provider("MT_PROVIDER", std::nullopt);
  EXPECT_TRUE(value_of("sign_out").is_null());
  // Two layers: the load itself gives a result, and inside it an optional that is empty when no
  // token is stored.
  EXPECT_FALSE(cloud::load_session_token()->has_value());
  ASSERT_EQ(sink.names(), std::vector<std::string>{"mt:pronto"});
  EXPECT_EQ(sink.events()[0].payload, Json(false));
}

// A check reports the feed's version beside the running one, but leaves update_pendente null and
// sends no event.
TEST_F(CloudCommands, UpdateCheckAnswersWithoutStoringAnything) {
  EXPECT_TRUE(value_of("update_pendente").is_null());
  // The stored "0" reaches the feed as the header value "nao", which the handler kept in
  // metering_.
  data.put("medicao-uso", "0");
  auto u = value_of("update_check");
  EXPECT_EQ(u["versao"], "9.0.0");
  EXPECT_EQ(u["atual"], build::kVersion);
  EXPECT_TRUE(u["notas"].is_null());
  EXPECT_EQ(metering_, "nao");
  EXPECT_TRUE(value_of("update_pendente").is_null());
  EXPECT_TRUE(sink.events().empty());

  // e is a copy, so the changed key takes effect only through set_endpoints. Check and install
  // must then fail with the same text.
  auto e = cloud::endpoints();
  e.update_public_key = "";
  cloud::set_endpoints(e);
  EXPECT_EQ(error_of("update_check"), "updater indisponível: chave pública de atualização não configurada");
  EXPECT_EQ(error_of("update_install"), "updater indisponível: chave pública de atualização não configurada");
}

// The command's null reply says only that the download was accepted; its outcome arrives later as
// events. With no model there before, the finished one also becomes the configured model.
TEST_F(CloudCommands, WhisperDownloadAnswersAtOnceAndActivatesTheFirstModel) {
  testing::DiagCapture diag;
  EXPECT_TRUE(value_of("download_whisper_model", {{"id", "ggml-base.bin"}}).is_null());
  // The result of the wait is ignored because the size assertion after it fails on a timeout, and
  // also if more than two events have arrived.
  testing::eventually([&] { return sink.events().size() >= 2; });
  ASSERT_EQ(sink.events().size(), 2u);
  EXPECT_EQ(sink.events()[1].payload, (Json{{"id", "ggml-base.bin"}, {"phase", "done"}, {"message", "baixado"}}));
  EXPECT_EQ(testing::read_file(data.data() / "ggml-base.bin"), testing::whisper_model_bytes());
  EXPECT_EQ(state.config_copy().whisper_model_id, "ggml-base.bin");
  // Row 1 is the base model; row 0 is ggml-tiny.bin, as the next test shows.
  EXPECT_EQ(value_of("list_whisper_models")[1]["active"], true);
}

// A failed download stays on its row and, while the overlay says the model is missing, on
// the overlay's status line, until the next try.
TEST_F(CloudCommands, AFailedWhisperDownloadStaysOnItsRowAndTheOverlay) {
  testing::DiagCapture diag;
  // The records are reached through free functions rather than the fixture, so they are cleared
  // here and again at the end to keep one test's failure out of another's rows.
  cloud::clear_whisper_download_records();
  // This refusal puts the overlay in its model-missing state. Without it the download would have
  // no reason to write overlay:status lines.
  EXPECT_EQ(error_of("start_pipeline"), "modelo `ggml-tiny.bin` não baixado — baixe em Settings");
  // Drops whatever the refused start sent, so the count and the list below hold the download's
  // events alone.
  sink.clear();
  EXPECT_TRUE(value_of("download_whisper_model", {{"id", "ggml-tiny.bin"}}).is_null());  // not on the hub: 404
  testing::eventually([&] { return sink.events().size() >= 4; });
  std::vector<std::string> told;
  for (const auto& e : sink.events()) told.push_back(e.name + " " + e.payload.dump());
  // The order is part of the check: at the start and at the failure, the overlay line comes before
  // the row's event. Comparing dumped text also fixes the order of the keys in each payload.
  EXPECT_EQ(told, (std::vector<std::string>{
                      R"(overlay:status {"status":"baixando o modelo `ggml-tiny.bin`…"})",
                      R"(model:download {"id":"ggml-tiny.bin","phase":"start","message":"baixando 75 MB…"})",
                      R"(overlay:status {"status":"modelo `ggml-tiny.bin` não baixado (HTTP 404 Not Found) — tente de novo em Settings"})",
                      R"(model:download {"id":"ggml-tiny.bin","phase":"error","message":"HTTP 404 Not Found"})"}));
  auto rows = value_of("list_whisper_models");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["download_error"], "HTTP 404 Not Found");
  // The failure belongs to one model; the other three rows must stay null.
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(rows[i]["download_error"].is_null()) << i;
  EXPECT_EQ(value_of("get_setup_status")[0]["sub"],
            "O download do modelo ggml-tiny.bin falhou: HTTP 404 Not Found. Sem ele a transcrição não inicia — tente de "
            "novo em Áudio.");
  cloud::clear_whisper_download_records();
}

TEST_F(CloudCommands, TranslationModels) {
  testing::DiagCapture diag;
  auto local = value_of("list_mt_models", {{"provider", "local"}});
  ASSERT_EQ(local.size(), 3u);
  EXPECT_EQ(local[0]["name"], "TranslateGemma 4B · Q2_K");
  EXPECT_EQ(value_of("list_mt_models", {{"provider", "gemini"}})[0]["active"], true);
  // Provider names are case-sensitive: "ollama" is accepted in the next test, "Ollama" is not.
  EXPECT_EQ(error_of("list_mt_models", {{"provider", "Ollama"}}), "provider desconhecido: Ollama");
  EXPECT_EQ(error_of("download_gguf_model", {{"id", "x"}}), "o motor local ainda nao esta disponivel neste sistema");
}

// The rows mark the model that translates now: MT_MODEL for the provider MT_PROVIDER puts in
// force, the stored model for any other provider.
TEST_F(CloudCommands, TranslationModelsMarkTheModelInForce) {
  testing::DiagCapture diag;
  data.put(".active-mt-model-gemini", "gemini-2.5-flash");
  // Collects every row marked active, not just the first, so a second marked row would fail the
  // comparison.
  const auto active_ids = [this](const char* provider) {
    std::vector<std::string> ids;
    for (const auto& row : value_of("list_mt_models", {{"provider", provider}}))
      if (row["active"] == true) ids.push_back(row["id"]);
    return ids;
  };
  // An empty optional means the variable is not set for that case; listed is the provider whose
  // rows are asked for.
  struct Case {
    std::optional<std::string> provider, model;
    const char* listed;
    std::vector<std::string> active;
  };
  // With gemini in force, MT_MODEL beats the stored gemini-2.5-flash, and without MT_MODEL the
  // stored one returns. This test stores nothing for ollama, so translategemma:4b is its default.
  // In the last case MT_MODEL has no MT_PROVIDER beside it and is ignored.
  const std::vector<Case> cases = {
      {"gemini", "gemini-3.0-flash", "gemini", {"gemini-3.0-flash"}},
      {"gemini", std::nullopt, "gemini", {"gemini-2.5-flash"}},
      {"ollama", "qwen2.5:7b", "ollama", {"qwen2.5:7b"}},
      {"ollama", std::nullopt, "ollama", {"translategemma:4b"}},
      {std::nullopt, "gemini-3.0-flash", "gemini", {"gemini-2.5-flash"}},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv provider("MT_PROVIDER", c.provider);
    testing::ScopedEnv model("MT_MODEL", c.model);
    EXPECT_EQ(active_ids(c.listed), c.active) << c.provider.value_or("-") << " " << c.model.value_or("-");
  }
}

// The token is saved directly, not by a command, so the change to true can only come from reading
// the store.
TEST_F(CloudCommands, HasSessionFollowsTheStoredToken) {
  EXPECT_EQ(value_of("has_session"), Json(false));
  ASSERT_TRUE(cloud::save_session_token("t"));
  EXPECT_EQ(value_of("has_session"), Json(true));
  EXPECT_TRUE(value_of("sign_out").is_null());
  EXPECT_EQ(value_of("has_session"), Json(false));
}

TEST_F(CloudCommands, AWaitingSignInLinkIsStoredOnlyWhenTheUserAgrees) {
  ASSERT_TRUE(cloud::save_session_token("account-A"));
  // A reference to the shared holder of the waiting link, the same one the commands consult, so
  // take() here plays the part of an arriving link.
  auto& links = cloud::sign_in_links();
  EXPECT_TRUE(value_of("get_pending_sign_in").is_null());
  EXPECT_EQ(error_of("answer_sign_in_link", {{"accept", true}}), "nenhum link de acesso esperando");

  // Refused: the signed-in account stays.
  ASSERT_TRUE(links.take("account-B", {}));
  // The whole reply is compared: the page learns that an account would be replaced, but is not
  // given the token.
  EXPECT_EQ(value_of("get_pending_sign_in"), (Json{{"replaces", true}}));
  sink.clear();
  EXPECT_TRUE(value_of("answer_sign_in_link", {{"accept", false}}).is_null());
  EXPECT_TRUE(value_of("get_pending_sign_in").is_null());
  EXPECT_EQ(cloud::load_session_token()->value_or(""), "account-A");
  // A refusal sends no mt:pronto, since the stored account has not changed.
  ASSERT_EQ(sink.names(), std::vector<std::string>{"account:sign-in-link"});
  EXPECT_TRUE(sink.events()[0].payload.is_null());

  // Agreed: the link's account takes the place, and the pages hear readiness changed.
  ASSERT_TRUE(links.take("account-B", {}));
  sink.clear();
  EXPECT_TRUE(value_of("answer_sign_in_link", {{"accept", true}}).is_null());
  EXPECT_EQ(cloud::load_session_token()->value_or(""), "account-B");
  EXPECT_EQ(sink.names(), (std::vector<std::string>{"mt:pronto", "account:sign-in-link"}));
  // An answer uses the link up, so a second answer finds nothing waiting, even a refusal.
  EXPECT_EQ(error_of("answer_sign_in_link", {{"accept", false}}), "nenhum link de acesso esperando");
}

}  // namespace
}  // namespace tavro
