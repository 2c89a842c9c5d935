/*
 * Sends a JSON request to the cloud and turns replies into typed results or a CloudError. Sending
 * and reading are apart: post_json hands back a reply whatever its status, and read_text_response
 * or read_auth_response then judges it. Both readers decode the body to UTF-8, turn a non-2xx
 * status into an HTTP error, parse the object, check member types, and last check that the
 * required member is there.
 */
#include "tavro/cloud/api_client.hpp"

#include "tavro/core/unicode.hpp"

namespace tavro::cloud {

Result<HttpResponse, CloudError> ApiClient::post_json(std::string_view path, const Json& body,
                                                      const std::optional<std::string>& bearer) const {
  HttpRequest req = json_post(http_.url(path), body, kApiTimeout);
  req.user_agent = kApiUserAgent;
  req.bearer = bearer;
  auto reply = http_.send(req);
  if (!reply) return fail(CloudError::network(reply.error().message));
  return std::move(reply).value();
}

namespace {

std::string charset_of(const HttpResponse& reply) {
  auto type = reply.header("content-type");
  if (!type) return {};
  std::string lower = ascii_lower(*type);
  auto at = lower.find("charset=");
  if (at == std::string::npos) return {};
  // 8 is the length of "charset=". The name runs to the next semicolon or the end, so text/html;
  // Charset="ISO-8859-1"; x=1 gives iso-8859-1 once blanks and quotes are off.
  std::string_view v = std::string_view(lower).substr(at + 8);
  v = v.substr(0, v.find(';'));
  v = trim(v);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  // The view points into the local lower-case string, so the name must be copied out before
  // returning.
  return std::string(v);
}

bool is_latin1(std::string_view cs) {
  return cs == "iso-8859-1" || cs == "latin1" || cs == "iso_8859-1" || cs == "windows-1252" ||
         cs == "us-ascii";
}

const char* type_name(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::discarded: return "nothing";
    default: return "number";
  }
}

// The whole text as one JSON value; white space may follow it, nothing else.
Result<Json> parse_whole(const std::string& text) {
  // Depth is measured on the raw text, so a reply nested too deeply is refused before the parser
  // builds a value.
  if (json_nests_deeper_than(text, kMaxJsonDepth)) return fail(std::string(kJsonTooDeep));
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return fail(std::string(e.what()));
  }
}

// Reads an object body; members listed in `fields` must have the given type when present.
Result<Json> read_object(const std::string& text, std::string_view struct_name) {
  auto j = parse_whole(text);
  if (!j) return j;
  if (!j->is_object())
    return fail("invalid type: " + std::string(type_name(*j)) + ", expected struct " +
                std::string(struct_name));
  return j;
}

std::optional<std::string> field_type_error(const Json& obj, std::string_view key,
                                            Json::value_t want, const char* want_name) {
  auto it = obj.find(key);
  // An absent member passes, so the caller must test for required ones itself; a null one does not
  // pass, since null is a type of its own.
  if (it == obj.end() || it->type() == want) return std::nullopt;
  return "field `" + std::string(key) + "`: invalid type: " + type_name(*it) + ", expected " +
         want_name;
}

// A non-2xx reply: the message, else the error, else the raw body.
CloudError http_error(const HttpResponse& reply, const std::string& text) {
  auto status = static_cast<std::uint16_t>(reply.status);
  auto j = read_object(text, "ApiError");
  // Both members must be absent or strings: one of another type makes the whole body the message,
  // as does a body that is not a JSON object. An empty message gives way to error, so
  // {"message":"","error":"busy"} reads busy.
  if (j && !field_type_error(*j, "error", Json::value_t::string, "a string") &&
      !field_type_error(*j, "message", Json::value_t::string, "a string")) {
    auto message = json_string(*j, "message").value_or("");
    if (!message.empty()) return CloudError::http(status, message);
    auto error = json_string(*j, "error").value_or("");
    if (!error.empty()) return CloudError::http(status, error);
  }
  return CloudError::http(status, text);
}

}  // namespace

std::string reply_text(const HttpResponse& reply) {
  const std::string& raw = reply.body;
  if (is_latin1(charset_of(reply))) {
    std::string out;
    out.reserve(raw.size());
    // Each Latin-1 byte is the code point of the same number: byte 0xE9 becomes U+00E9, two bytes
    // in UTF-8.
    for (unsigned char ch : raw) append_utf8(out, ch);
    return out;
  }
  return to_valid_utf8(raw);
}

Result<TextResponse, CloudError> read_text_response(const HttpResponse& reply) {
  std::string text = reply_text(reply);
  if (!reply.success()) return fail(http_error(reply, text));
  auto j = read_object(text, "TextResponse");
  if (!j) return fail(CloudError::invalid(j.error()));
  if (auto e = field_type_error(*j, "text", Json::value_t::string, "a string"))
    return fail(CloudError::invalid(*e));
  auto value = json_string(*j, "text");
  if (!value) return fail(CloudError::invalid("missing field `text`"));
  return TextResponse{std::move(*value)};
}

Result<AuthRequestResponse, CloudError> read_auth_response(const HttpResponse& reply) {
  std::string text = reply_text(reply);
  if (!reply.success()) return fail(http_error(reply, text));
  auto j = read_object(text, "AuthRequestResponse");
  if (!j) return fail(CloudError::invalid(j.error()));
  for (auto e : {field_type_error(*j, "ok", Json::value_t::boolean, "a boolean"),
                 field_type_error(*j, "message", Json::value_t::string, "a string")})
    if (e) return fail(CloudError::invalid(*e));
  auto ok = j->find("ok");
  if (ok == j->end()) return fail(CloudError::invalid("missing field `ok`"));
  // A 2xx reply with ok false is still a success here, so the caller must look at the flag.
  return AuthRequestResponse{ok->get<bool>(), json_string(*j, "message").value_or("")};
}

}  // namespace tavro::cloud
