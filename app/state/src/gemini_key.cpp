/*
 * Keeps one secret under one account name and checks a candidate key against Gemini before writing
 * it. The checking path trims and validates the text, sends a single generate request, and reaches
 * store_gemini_key only on a success status. Each earlier failure returns its own message and
 * leaves the stored key as it was.
 */
#include "tavro/app/gemini_key.hpp"

#include "tavro/core/http.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/mt/provider_prefs.hpp"
#include "tavro/platform/secret_store.hpp"

namespace tavro::app {

std::optional<std::string> gemini_api_key() {
  auto r = secret_store()->get(kGeminiKeyAccount);
  if (!r) return std::nullopt;
  return *r;
}

Status<> store_gemini_key(std::string_view key) {
  auto r = secret_store()->set(kGeminiKeyAccount, key);
  if (r) return {};
  return fail(secret_error_text(r.error(), "salvar chave: "));
}

Status<> remove_gemini_key() {
  auto r = secret_store()->remove(kGeminiKeyAccount);
  if (r) return {};
  return fail(secret_error_text(r.error(), "remover chave: "));
}

Status<> prove_and_store_gemini_key(std::string_view raw_key, const GeminiProbeOptions& options) {
  const std::string key(trim(raw_key));
  if (key.empty()) return fail("Chave vazia.");
  // Refused before the probe: a line break would turn the rest of the key into headers.
  if (!valid_header_value(key)) return fail("Chave inválida: contém caracteres de controle.");

  // The probe uses the model stored for Gemini, so a genuine key without access to that model is
  // refused too.
  const std::string model = mt::mt_model_for("gemini");
  HttpClient client(options.models_base);
  // One token is enough to tell a working key from a refused one.
  const Json config = {{"maxOutputTokens", 1}};
  auto r = client.send(mt::gemini_generate_request(client.base(), model, key, "hi", config, options.timeout));
  if (!r) return fail("Sem conexão com o Gemini: " + r.error().message);

  if (r->success()) return store_gemini_key(key);
  const int s = r->status;
  // These statuses read as a refusal of the key; others, such as 429 or 500, are reported with at
  // most 200 code points of the body.
  if (s == 400 || s == 401 || s == 403)
    return fail("Chave inválida ou sem acesso ao modelo selecionado.");
  return fail("Gemini respondeu " + status_with_reason(s) + ": " +
              std::string(take_code_points(r->body, 200)));
}

}  // namespace tavro::app
