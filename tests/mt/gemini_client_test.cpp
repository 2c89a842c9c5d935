/*
 * Checks what GeminiClient sends and how it reads replies, with a FakeService in place of the real
 * endpoint. The sent body is compared with one built around build_translation_prompt(), so these
 * tests follow the prompt's wording instead of repeating it. Replies that yield no translation are
 * matched to their full error text.
 */
#include <gtest/gtest.h>

#include "tavro/testing/fake_service.hpp"
#include "tavro/mt/gemini_client.hpp"
#include "tavro/mt/prompt.hpp"

namespace tavro::mt {
namespace {

using testing::FakeService;
using namespace std::chrono_literals;

TranslateRequest caption() { return {"Good morning", {"Oi"}, "en", "pt", std::nullopt}; }

// dump() quotes and escapes the text, so line breaks and quotes inside it still leave a valid JSON
// body.
std::string reply_with(const std::string& text) {
  return R"({"candidates":[{"content":{"parts":[{"text":)" + Json(text).dump() + "}]}}]}";
}

TEST(GeminiClient, SendsThePromptWithTheKeyInAHeaderOnly) {
  FakeService svc;
  // White space at both ends is trimmed, but the line break inside the translation stays.
  svc.reply(200, reply_with(" \n Bom dia,\n amigo \n"));
  GeminiClient c("AIza-secret", "gemini-2.5-flash", svc.base() + "/v1beta/models");
  auto r = c.translate(caption());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "Bom dia,\n amigo");
  auto seen = svc.last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/v1beta/models/gemini-2.5-flash:generateContent");
  // An empty query shows that the key travels in the header and not in the address.
  EXPECT_EQ(seen.query, "");
  EXPECT_EQ(seen.header("x-goog-api-key"), "AIza-secret");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("User-Agent"), "");
  Json expected = Json::parse(R"({"contents":[{"parts":[{"text":""}]}],"generationConfig":{"temperature":0.2,"maxOutputTokens":256}})");
  expected["contents"][0]["parts"][0]["text"] = build_translation_prompt(caption());
  EXPECT_EQ(seen.body, expected.dump());
  // Looks for the literal digits, without relying on dump(): 0.2 widened from a float would be
  // about 0.200000003.
  EXPECT_NE(seen.body.find("\"temperature\":0.2,"), std::string::npos);
  EXPECT_EQ(c.name(), "gemini");
}

TEST(GeminiClient, ModelNameStaysOneSegmentOfTheAddress) {
  // The slash, question mark and equals sign are escaped. Left as they are, "../x?key=1" would
  // climb one level and start a query.
  EXPECT_EQ(gemini_generate_url("http://h/m", "../x?key=1"), "http://h/m/..%2Fx%3Fkey%3D1:generateContent");
}

TEST(GeminiClient, ReplyAndFailureTexts) {
  // With an error status the text comes from the status alone. An empty candidates or parts list
  // counts as an empty answer, while a missing field is a JSON error that names its path. Later
  // candidates are checked too: the second one without parts fails the reply although the first
  // holds "a".
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {429, "{}", "falha de tradução: Gemini status 429 Too Many Requests"},
      {503, "{}", "falha de tradução: Gemini status 503 Service Unavailable"},
      {599, "{}", "falha de tradução: Gemini status 599 <unknown status code>"},
      {200, R"({"candidates":[]})", "falha de tradução: Gemini devolveu vazio"},
      {200, R"({"candidates":[{"content":{"parts":[]}}]})", "falha de tradução: Gemini devolveu vazio"},
      {200, reply_with("  \n "), "falha de tradução: Gemini devolveu vazio"},
      {200, R"({"candidates":[{"finishReason":"SAFETY"}]})", "falha de tradução: JSON: candidates[0]: campo ausente: content"},
      {200, R"({"promptFeedback":{}})", "falha de tradução: JSON: resposta: campo ausente: candidates"},
      {200, R"({"candidates":[{"content":{"parts":[{"text":"a"}]}},{"content":{}}]})",
       "falha de tradução: JSON: candidates[1].content: campo ausente: parts"},
      {200, "not json", "falha de tradução: JSON: corpo não é JSON válido"},
  };
  FakeService svc;
  GeminiClient c("k", "m", svc.base());
  for (const auto& k : cases) {
    svc.reply(k.status, k.body);
    auto r = c.translate(caption());
    ASSERT_FALSE(r) << k.body;
    EXPECT_EQ(r.error().kind, MtError::Kind::Failed);
    EXPECT_EQ(r.error().display(), k.expected);
  }
  // Only the first candidate's first part counts.
  svc.reply(200, R"({"candidates":[{"content":{"parts":[{"text":"um"},{"text":"dois"}]}},{"content":{"parts":[{"text":"três"}]}}]})");
  // value_or turns a failed call into an empty string, so it shows up as a mismatch with "um".
  EXPECT_EQ(c.translate(caption()).value_or(""), "um");
}

}  // namespace
}  // namespace tavro::mt
