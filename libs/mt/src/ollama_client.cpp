/*
 * Translates text through an Ollama server over HTTP and lists the models that server holds.
 * translate builds the prompt, posts it with model_ to /api/generate and passes the reply's
 * "response" text through shape_ollama_response. ollama_models reads /api/tags on a client of its
 * own, and ollama_lists_model looks a model up in such a list. Transport, status and JSON problems
 * come back as errors in the result.
 */
#include "tavro/mt/ollama_client.hpp"

#include "tavro/core/unicode.hpp"
#include "tavro/mt/prompt.hpp"

namespace tavro::mt {
namespace {

Json generate_body(const std::string& model, const std::string& prompt) {
  Json body = Json::object();
  body["model"] = model;
  body["prompt"] = prompt;
  // With streaming off Ollama answers with one JSON object, which is what the single parse_json
  // call in translate needs.
  body["stream"] = false;
  Json options = Json::object();
  options["temperature"] = 0.2;
  // Generation stops after this many tokens, so a longer translation comes back cut.
  options["num_predict"] = 256;
  body["options"] = options;
  return body;
}

}  // namespace

// Trims first so that quotes at the very ends are exposed, then strips every one of them: ` "Olá"
// ` becomes `Olá`. Quotes inside the text stay. Text made only of quotes becomes empty, which
// translate reports as an error.
std::string shape_ollama_response(std::string_view response) {
  std::string_view s = trim(response);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

Result<std::vector<std::string>, std::string> ollama_models(const std::string& base_url,
                                                            std::chrono::milliseconds timeout) {
  HttpClient client(base_url);
  HttpRequest req;
  req.url = client.url("/api/tags");
  req.timeout = timeout;
  auto r = client.send(req);
  if (!r) return fail(r.error().message);
  if (!r->success()) return fail("status " + status_with_reason(r->status));
  auto j = parse_json(r->body);
  if (!j || !j->is_object() || !j->contains("models") || !(*j)["models"].is_array())
    return fail(std::string("resposta sem lista de modelos"));
  std::vector<std::string> names;
  for (const auto& m : (*j)["models"]) {
    // An entry without a string name is skipped, so it does not cost the rest of the list.
    if (m.is_object() && m.contains("name") && m["name"].is_string()) names.push_back(m["name"].get<std::string>());
  }
  return names;
}

bool ollama_lists_model(const std::vector<std::string>& names, std::string_view model) {
  for (const auto& n : names) {
    if (n == model) return true;
    // A model given without a tag means its "latest" tag: "abc" matches a listed "abc:latest",
    // while "abc:4b" matches only itself.
    if (model.find(':') == std::string_view::npos && n == std::string(model) + ":latest") return true;
  }
  return false;
}

OllamaClient::OllamaClient(std::string model, std::string base_url, std::chrono::milliseconds timeout)
    : model_(std::move(model)), client_(std::move(base_url)), timeout_(timeout) {}

Result<std::string, MtError> OllamaClient::translate(const TranslateRequest& req) {
  HttpRequest http =
      json_post(client_.url("/api/generate"), generate_body(model_, build_translation_prompt(req)), timeout_);
  http.keep_going = keep_going();
  auto r = client_.send(http);
  if (!r)
    return fail(MtError::unavailable("Ollama HTTP: " + r.error().message +
                                     " — verifique se `ollama serve` está rodando"));
  if (!r->success())
    return fail(MtError::failed("Ollama status " + status_with_reason(r->status) + " — o modelo `" +
                                model_ + "` está instalado? (rode `ollama pull " + model_ + "`)"));
  auto j = parse_json(r->body);
  if (!j) return fail(MtError::failed("JSON: corpo não é JSON válido"));
  if (!j->is_object()) return fail(MtError::failed("JSON: esperado um objeto"));
  auto it = j->find("response");
  if (it == j->end()) return fail(MtError::failed("JSON: campo ausente: response"));
  if (!it->is_string()) return fail(MtError::failed("JSON: response: esperado texto"));
  std::string out = shape_ollama_response(it->get<std::string>());
  if (out.empty()) return fail(MtError::failed("Ollama devolveu vazio"));
  return out;
}

}  // namespace tavro::mt
