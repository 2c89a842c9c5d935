/*
 * Translates through Gemini's generateContent method: the prompt goes out as a single user text,
 * and the first text of the reply comes back trimmed. The URL and request builders and the reply
 * decoder are free functions, so they need no client object; GeminiClient supplies the key, model,
 * timeout and the keep-going callback. As with the cloud client, getting no response is reported
 * as unavailable, and a bad status, an undecodable reply or a blank text as failed.
 */
#include "tavro/mt/gemini_client.hpp"

#include "tavro/core/unicode.hpp"
#include "tavro/mt/prompt.hpp"

namespace tavro::mt {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Checks one level of the reply; `where` is the path walked so far and goes into the error text,
// as in "candidates[0].content: campo ausente: parts".
Status<> require_array(const Json& obj, const char* key, const std::string& where) {
  if (!obj.is_object()) return fail(where + ": esperado um objeto");
  auto it = obj.find(key);
  if (it == obj.end()) return fail(where + ": campo ausente: " + key);
  if (!it->is_array()) return fail(where + "." + key + ": esperado uma lista");
  return {};
}

}  // namespace

std::string gemini_generate_url(std::string_view models_base, std::string_view model) {
  static const char* hex = "0123456789ABCDEF";
  std::string url(models_base);
  url += '/';
  // The unsigned type matters: bytes of 128 and up, as in UTF-8 text, would be negative in a
  // signed char and index outside hex. A slash, 0x2F, becomes %2F: its high four bits pick '2' and
  // its low four pick 'F'.
  for (unsigned char c : model) {
    if (unreserved(c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  // Added after the escaping, so this colon stays literal while one inside the model name becomes
  // %3A.
  url += ":generateContent";
  return url;
}

HttpRequest gemini_generate_request(std::string_view models_base, std::string_view model,
                                    std::string_view api_key, std::string_view text,
                                    Json generation_config, std::chrono::milliseconds timeout) {
  Json part = Json::object();
  part["text"] = std::string(text);
  Json content = Json::object();
  content["parts"] = Json::array({part});
  Json body = Json::object();
  body["contents"] = Json::array({content});
  body["generationConfig"] = std::move(generation_config);
  HttpRequest http = json_post(gemini_generate_url(models_base, model), body, timeout);
  // Never in the address: addresses end up in proxies' and servers' logs.
  http.headers.emplace_back("x-goog-api-key", std::string(api_key));
  http.carries_secret = true;
  return http;
}

Result<std::string, std::string> decode_gemini_reply(const std::string& body) {
  auto j = parse_json(body);
  if (!j) return fail("corpo não é JSON válido");
  if (auto s = require_array(*j, "candidates", "resposta"); !s) return fail(s.error());
  const Json& candidates = (*j)["candidates"];
  // Each candidate and part is checked, though only the first text is used: a second candidate
  // without content fails the whole reply.
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const std::string where = "candidates[" + std::to_string(c) + "]";
    const Json& cand = candidates[c];
    if (!cand.is_object()) return fail(where + ": esperado um objeto");
    auto content = cand.find("content");
    if (content == cand.end()) return fail(where + ": campo ausente: content");
    if (auto s = require_array(*content, "parts", where + ".content"); !s) return fail(s.error());
    const Json& parts = (*content)["parts"];
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const std::string pw = where + ".content.parts[" + std::to_string(p) + "]";
      if (!parts[p].is_object()) return fail(pw + ": esperado um objeto");
      auto text = parts[p].find("text");
      if (text == parts[p].end()) return fail(pw + ": campo ausente: text");
      if (!text->is_string()) return fail(pw + ".text: esperado texto");
    }
  }
  if (candidates.empty()) return std::string();
  // The loop has already proved that these keys exist with the right types, so the lookups need no
  // further checks. Keep it ahead of them.
  const Json& parts = candidates[0]["content"]["parts"];
  if (parts.empty()) return std::string();
  return parts[0]["text"].get<std::string>();
}

GeminiClient::GeminiClient(std::string api_key, std::string model, std::string models_base,
                           std::chrono::milliseconds timeout)
    : api_key_(std::move(api_key)),
      model_(std::move(model)),
      client_(std::move(models_base)),
      timeout_(timeout) {}

Result<std::string, MtError> GeminiClient::translate(const TranslateRequest& req) {
  // The reply is capped at 256 tokens, which bounds the length of a translation.
  const Json config = {{"temperature", 0.2}, {"maxOutputTokens", 256}};
  HttpRequest http =
      gemini_generate_request(client_.base(), model_, api_key_, build_translation_prompt(req), config, timeout_);
  http.keep_going = keep_going();
  auto r = client_.send(http);
  if (!r) return fail(MtError::unavailable("Gemini HTTP: " + r.error().message));
  // Only the status is reported here; the body of an error reply is left out of the message.
  if (!r->success()) return fail(MtError::failed("Gemini status " + status_with_reason(r->status)));
  auto text = decode_gemini_reply(r->body);
  if (!text) return fail(MtError::failed("JSON: " + text.error()));
  // The empty texts that decode_gemini_reply returns for no candidate or no part end as a failure
  // here, together with blank ones.
  std::string out(trim(*text));
  if (out.empty()) return fail(MtError::failed("Gemini devolveu vazio"));
  return out;
}

}  // namespace tavro::mt
