/*
 * Reaches the teacher model through one POST to /v1/tutor. chat and complete_json each fill a
 * TutorRequest, and post_tutor sends it with the session token as bearer, then has
 * read_tutor_reply extract the text. Each failing step gets its own prefix in TutorError:
 * "request:" before a response exists, "HTTP" for an unsuccessful status, "decode:" for an
 * unreadable body.
 */
#include "tavro/tutor/cloud_tutor.hpp"

#include "strict_json.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/core/http.hpp"
#include "tavro/core/json.hpp"

namespace tavro::tutor {
namespace {

// chat sends this as the first user message ahead of the real turns, so the conversation opens
// with the user even when the tutor spoke first. It is not part of the lesson's history.
constexpr std::string_view kOpening = "Begin the lesson naturally now.";

}  // namespace

Json tutor_request_body(const TutorRequest& request) {
  Json messages = Json::array();
  for (const auto& m : request.messages) {
    Json msg = Json::object();
    msg["role"] = std::string(m.role);
    msg["text"] = std::string(m.text);
    messages.push_back(std::move(msg));
  }
  Json body = Json::object();
  body["system"] = request.system;
  body["messages"] = std::move(messages);
  body["locale"] = std::string(request.locale);
  return body;
}

// Accepts either an object with a "text" string or an array holding exactly that one string. Other
// object keys are ignored, but a repeated "text" or one of another type, null included, fails.
Result<std::string> read_tutor_reply(std::string_view body) {
  auto tree = strict_json::parse(body);
  if (!tree) return fail(std::move(tree).error());
  const strict_json::Node& root = *tree;
  using Kind = strict_json::Node::Kind;
  if (root.kind == Kind::Array) {
    if (root.items.size() != 1) {
      return fail("invalid length " + std::to_string(root.items.size()) + ", expected struct TutorResp with 1 element");
    }
    if (root.items[0].kind != Kind::String)
      return fail("invalid type: " + strict_json::describe(root.items[0]) + ", expected a string");
    return root.items[0].text;
  }
  if (root.kind != Kind::Object)
    return fail("invalid type: " + strict_json::describe(root) + ", expected struct TutorResp");
  // The optional records whether the key was seen, so an empty reply text still counts as present.
  // The loop does not stop at the first match, or a later duplicate would go unnoticed.
  std::optional<std::string> text;
  for (const auto& [key, value] : root.members) {
    if (key != "text") continue;
    if (text) return fail(std::string("duplicate field `text`"));
    if (value.kind != Kind::String)
      return fail("invalid type: " + strict_json::describe(value) + ", expected a string");
    text = value.text;
  }
  if (!text) return fail(std::string("missing field `text`"));
  return std::move(*text);
}

CloudTutor::CloudTutor(std::string token, std::string api_base, TutorTimeouts timeouts)
    : token_(std::move(token)), client_(std::move(api_base)), timeouts_(timeouts) {}

Result<std::string, TutorError> CloudTutor::chat(const LessonConfig& config, std::span<const Turn> turns) const {
  TutorRequest req;
  req.system = chat_system_text(config);
  req.messages.reserve(turns.size() + 1);
  req.messages.push_back({"user", kOpening});
  // A lesson with the turns Tutor "Hi" and Learner "Hello" is sent as user (the opening), model
  // "Hi", user "Hello".
  for (const Turn& t : turns) req.messages.push_back({t.role == TurnRole::Tutor ? "model" : "user", t.text});
  req.locale = config.l1;
  return post_tutor(req);
}

Result<std::string, TutorError> CloudTutor::complete_json(std::string_view system) const {
  TutorRequest req;
  req.system = std::string(system);
  req.messages.push_back({"user", "Return the JSON now."});
  // There is no lesson configuration here to take a native language from, so the locale is fixed.
  req.locale = "en";
  return post_tutor(req);
}

Result<std::string, TutorError> CloudTutor::post_tutor(const TutorRequest& request) const {
  // Checked before the request is built, so an unusable token fails without anything being sent.
  if (!valid_header_value(token_))
    return fail(TutorError{"request: the session token is not a valid header value"});
  // The client bounds the whole exchange: the wait for the reply plus the read of its body.
  HttpRequest http =
      json_post(client_.url("/v1/tutor"), tutor_request_body(request), timeouts_.reply + timeouts_.body);
  http.bearer = token_;
  auto resp = client_.send(http);
  if (!resp) return fail(TutorError{"request: " + resp.error().message});
  // The status is judged before the body, so an error page is reported by its status and not as a
  // decode failure.
  if (!resp->success()) return fail(TutorError{"HTTP " + status_with_reason(resp->status)});
  auto text = read_tutor_reply(resp->body);
  if (!text) return fail(TutorError{"decode: " + text.error()});
  return std::move(text).value();
}

// Has three outcomes: an error when loading the token fails, a successful null pointer when no
// token is stored, and otherwise a tutor. Callers must test the pointer as well as the result.
Result<std::unique_ptr<CloudTutor>> cloud_tutor_from_store(std::string api_base) {
  auto token = cloud::load_session_token();
  if (!token) return fail(std::move(token).error());
  if (!token->has_value()) return std::unique_ptr<CloudTutor>();
  return std::make_unique<CloudTutor>(std::move(**token), std::move(api_base));
}

}  // namespace tavro::tutor
