/*
 * Translates by posting the request as JSON to the cloud endpoint with the account's token as
 * bearer, then decoding the reply. Failures come in two kinds: a request that got no response is
 * reported as unavailable, while an error status, a reply that doesn't decode or a blank
 * translation is reported as failed. The two decoders in the unnamed namespace return their
 * problem as a value, and translate turns it into the message shown.
 */
#include "tavro/mt/cloud_client.hpp"

#include "tavro/core/unicode.hpp"

namespace tavro::mt {
namespace {

// BackendError: both members optional strings; anything else does not decode.
std::optional<std::string> backend_error_message(const std::string& body) {
  auto j = parse_json(body);
  if (!j || !j->is_object()) return std::nullopt;
  std::string message;
  // Only `message` is kept, but `error` must still be a string when present: {"error": 5,
  // "message": "x"} gives nothing, and the caller falls back to the raw body.
  for (const char* key : {"error", "message"}) {
    auto it = j->find(key);
    if (it == j->end()) continue;
    if (!it->is_string()) return std::nullopt;
    if (std::string_view(key) == "message") message = it->get<std::string>();
  }
  if (message.empty()) return std::nullopt;
  return message;
}

// BackendTranslateResponse: `translated` required; `mt_ms` an unsigned integer and
// `model_used` a string when present (null is refused for both).
Result<std::string, std::string> decode_translation(const std::string& body) {
  auto j = parse_json(body);
  if (!j) return fail("corpo não é JSON válido");
  if (!j->is_object()) return fail("esperado um objeto JSON");
  auto t = j->find("translated");
  if (t == j->end()) return fail("campo ausente: translated");
  if (!t->is_string()) return fail("translated: esperado texto");
  if (auto m = j->find("mt_ms"); m != j->end() && !m->is_number_unsigned())
    return fail("mt_ms: esperado inteiro sem sinal");
  if (auto m = j->find("model_used"); m != j->end() && !m->is_string())
    return fail("model_used: esperado texto");
  return t->get<std::string>();
}

}  // namespace

Json cloud_request_body(const TranslateRequest& req) {
  Json body = Json::object();
  body["text"] = req.text;
  // Set before the loop so that a request without earlier translations still sends an empty list.
  body["context"] = Json::array();
  for (const auto& c : req.context) body["context"].push_back(c);
  body["from"] = req.from;
  body["to"] = req.to;
  if (req.source) body["source"] = *req.source;
  return body;
}

CloudClient::CloudClient(std::string token, std::string api_base, std::chrono::milliseconds timeout)
    : token_(std::move(token)), client_(std::move(api_base)), timeout_(timeout) {}

Result<std::string, MtError> CloudClient::translate(const TranslateRequest& req) {
  HttpRequest http = json_post(client_.url("/v1/translate"), cloud_request_body(req), timeout_);
  http.user_agent = kUserAgent;
  http.bearer = token_;
  http.keep_going = keep_going();
  auto r = client_.send(http);
  if (!r) return fail(MtError::unavailable("tavro-cloud: " + r.error().message));
  const HttpResponse& res = *r;

  if (!res.success()) {
    auto message = backend_error_message(res.body);
    // Cut by code points, not bytes, so a character of several bytes is never split.
    std::string shown = message ? *message : std::string(take_code_points(res.body, 200));
    return fail(MtError::failed("HTTP " + std::to_string(res.status) + ": " + shown));
  }
  auto translated = decode_translation(res.body);
  if (!translated) return fail(MtError::failed("tavro-cloud parse: " + translated.error()));
  // Trimming serves this test alone; the translation is returned with its outer white space
  // intact.
  if (trim(*translated).empty()) return fail(MtError::failed("tavro-cloud devolveu vazio"));
  return std::move(translated).value();
}

}  // namespace tavro::mt
