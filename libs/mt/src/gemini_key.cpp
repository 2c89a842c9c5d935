/*
 * Keeps the user's Gemini key in the platform's secret store and tries a new key against the
 * service before saving it. set_gemini_key sends a tiny request for the currently selected model,
 * and a success status leads to store_gemini_key; otherwise the stored key is left as it was.
 */
#include "tavro/mt/gemini_key.hpp"

#include "tavro/core/http.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/mt/provider_prefs.hpp"
#include "tavro/platform/secret_store.hpp"

namespace tavro::mt {
namespace {

Json probe_body() {
  Json part = Json::object();
  part["text"] = "hi";
  Json content = Json::object();
  content["parts"] = Json::array({part});
  Json body = Json::object();
  body["contents"] = Json::array({content});
  Json config = Json::object();
  // One output token keeps the probe's reply as short as possible, since only its status decides.
  config["maxOutputTokens"] = 1;
  body["generationConfig"] = config;
  return body;
}

}  // namespace

std::optional<std::string> gemini_api_key() {
  auto r = secret_store()->get(kGeminiKeyAccount);
  // A store that can't be read gives no key instead of an error.
  if (!r) return std::nullopt;
  return *r;
}

Status<> store_gemini_key(std::string_view key) {
  auto r = secret_store()->set(kGeminiKeyAccount, key);
  if (r) return {};
  const SecretError& e = r.error();
  // The prefix tells a store that couldn't be opened from a write that failed.
  return fail((e.step == SecretError::Step::Open ? "keyring: " : "salvar chave: ") + e.message);
}

Status<> delete_gemini_key() {
  auto r = secret_store()->remove(kGeminiKeyAccount);
  if (r) return {};
  const SecretError& e = r.error();
  return fail((e.step == SecretError::Step::Open ? "keyring: " : "remover chave: ") + e.message);
}

Status<> set_gemini_key(std::string_view raw_key, const GeminiProbeOptions& options) {
  // The trimmed key is both the one tried and the one saved.
  const std::string key(trim(raw_key));
  if (key.empty()) return fail("Chave vazia.");

  const std::string model = mt_model_for("gemini");
  HttpClient client(options.models_base);
  HttpRequest http = json_post(gemini_generate_url(client.base(), model), probe_body(), options.timeout);
  // In the header, as every Gemini request: an address ends up in proxies' and servers' logs.
  http.headers.emplace_back("x-goog-api-key", key);
  auto r = client.send(http);
  if (!r) return fail("Sem conexão com o Gemini: " + r.error().message);

  if (r->success()) return store_gemini_key(key);
  const int s = r->status;
  if (s == 400 || s == 401 || s == 403)
    return fail("Chave inválida ou sem acesso ao modelo selecionado.");
  // Other statuses, such as 429 or 500, don't show that the key is wrong, so the reply is quoted
  // instead.
  return fail("Gemini respondeu " + status_with_reason(s) + ": " +
              std::string(take_code_points(r->body, 200)));
}

}  // namespace tavro::mt
