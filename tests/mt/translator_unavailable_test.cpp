// What every translation client answers when its service is down or too slow: Unavailable,
// with a text that names the service.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tavro/mt/cloud_client.hpp"
#include "tavro/mt/gemini_client.hpp"
#include "tavro/mt/ollama_client.hpp"
#include "tavro/testing/fake_service.hpp"

namespace tavro::mt {
namespace {

using testing::FakeService;
using namespace std::chrono_literals;

// Runs the three clients through the same two failures, a closed address and a reply that comes
// too late. Both must give Unavailable rather than Failed, the kind the clients' own tests expect
// for bad replies.
TEST(TranslatorClients, UnreachableAndSlowServicesAreUnavailable) {
  struct Case {
    const char* provider;
    // A factory rather than a ready client, because each case needs two clients with different
    // addresses and timeouts.
    std::function<std::unique_ptr<Translator>(const std::string& base, std::chrono::milliseconds timeout)> make;
    std::string late_reply;  // a reply the client would accept, had it come in time
    std::string unreachable_prefix;
    std::string unreachable_hint;  // also somewhere in the text
  };
  const Case cases[] = {
      {"tavro-cloud",
       [](const std::string& base, std::chrono::milliseconds t) { return std::make_unique<CloudClient>("t", base, t); },
       R"({"translated":"late"})", "tradutor indisponível: tavro-cloud: ", ""},
      {"gemini",
       [](const std::string& base, std::chrono::milliseconds t) { return std::make_unique<GeminiClient>("k", "m", base, t); },
       R"({"candidates":[{"content":{"parts":[{"text":"tarde"}]}}]})", "tradutor indisponível: Gemini HTTP: ", ""},
      {"ollama",
       [](const std::string& base, std::chrono::milliseconds t) { return std::make_unique<OllamaClient>("m", base, t); },
       R"({"response":"late"})", "tradutor indisponível: Ollama HTTP: ",
       " — verifique se `ollama serve` está rodando"},
  };
  const TranslateRequest caption{"Hello", {"Oi"}, "en", "pt", std::nullopt};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    // The client is a temporary that is gone after this statement; the result is kept on its own.
    auto closed = c.make(testing::closed_base(), 8000ms)->translate(caption);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().kind, MtError::Kind::Unavailable);
    const std::string text = closed.error().display();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind(c.unreachable_prefix, 0), 0u) << text;
    EXPECT_NE(text.find(c.unreachable_hint), std::string::npos) << text;

    FakeService svc;
    // The reply is due after 1500 ms but the client waits 200 ms. Since its content is valid, a
    // failure here comes from the timeout and not from parsing.
    svc.reply(200, c.late_reply, "application/json", 1500ms);
    auto slow = c.make(svc.base(), 200ms)->translate(caption);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().kind, MtError::Kind::Unavailable);
  }
}

}  // namespace
}  // namespace tavro::mt
