/*
 * Checks OllamaClient through a FakeService: the generate request it posts, the clean-up of the
 * model's answer, and the error texts. The clean-up is also tested directly through
 * shape_ollama_response(), since models often wrap a translation in quotes.
 */
#include <gtest/gtest.h>

#include "tavro/testing/fake_service.hpp"
#include "tavro/mt/ollama_client.hpp"
#include "tavro/mt/prompt.hpp"

namespace tavro::mt {
namespace {

using testing::FakeService;
using namespace std::chrono_literals;

TranslateRequest caption() { return {"Thanks", {}, "auto", "pt", std::nullopt}; }

TEST(OllamaClient, PostsTheNonStreamingGenerateRequest) {
  FakeService svc;
  // The answer arrives as a space, a quoted word and a space; both layers must go to leave
  // Obrigado.
  svc.reply(200, R"({"model":"x","response":" \"Obrigado\" ","done":true})");
  OllamaClient c("translategemma:4b", svc.base());
  auto r = c.translate(caption());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "Obrigado");
  auto seen = svc.last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/api/generate");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("User-Agent"), "");
  Json expected = Json::object();
  expected["model"] = "translategemma:4b";
  expected["prompt"] = build_translation_prompt(caption());
  expected["stream"] = false;
  expected["options"] = Json::parse(R"({"temperature":0.2,"num_predict":256})");
  EXPECT_EQ(seen.body, expected.dump());
  EXPECT_EQ(c.name(), "ollama");
}

TEST(OllamaClient, QuotesAreStrippedAfterWhiteSpace) {
  // The order matters: outer white space goes first, so that the quotes are at the ends when they
  // are stripped. White space inside the quotes is kept, as are inner quotes.
  EXPECT_EQ(shape_ollama_response(" \"word\" "), "word");
  EXPECT_EQ(shape_ollama_response("\" word \""), " word ");
  EXPECT_EQ(shape_ollama_response("\"a \"quoted\" b\""), "a \"quoted\" b");
  EXPECT_EQ(shape_ollama_response(" \"\" "), "");
}

TEST(OllamaClient, ReplyAndFailureTexts) {
  // The 404 text repeats the model name given to the constructor, so the user can copy the pull
  // command. In the last case the reply is not blank as sent: trimming leaves two quotes,
  // stripping them leaves nothing, and that counts as empty.
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {404, "{}",
       "falha de tradução: Ollama status 404 Not Found — o modelo `translategemma:4b` está instalado? "
       "(rode `ollama pull translategemma:4b`)"},
      {200, R"({"done":true})", "falha de tradução: JSON: campo ausente: response"},
      {200, R"({"response":5})", "falha de tradução: JSON: response: esperado texto"},
      {200, "garbage", "falha de tradução: JSON: corpo não é JSON válido"},
      {200, R"({"response":" \"\" \n"})", "falha de tradução: Ollama devolveu vazio"},
  };
  FakeService svc;
  OllamaClient c("translategemma:4b", svc.base());
  for (const auto& k : cases) {
    svc.reply(k.status, k.body);
    auto r = c.translate(caption());
    ASSERT_FALSE(r) << k.body;
    EXPECT_EQ(r.error().kind, MtError::Kind::Failed);
    EXPECT_EQ(r.error().display(), k.expected);
  }
}

}  // namespace
}  // namespace tavro::mt
