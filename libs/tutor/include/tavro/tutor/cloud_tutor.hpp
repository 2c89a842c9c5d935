#pragma once
// The tutor engine backed by the vendor's cloud tutor endpoint (POST {base}/v1/tutor with the
// account's session token as bearer credential).
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/http.hpp"
#include "tavro/tutor/tutor_engine.hpp"

namespace tavro::tutor {

struct TutorMessage {
  std::string_view role;  // "user" or "model"
  std::string_view text;
};

struct TutorRequest {
  std::string system;
  std::vector<TutorMessage> messages;
  std::string_view locale;
};

// The JSON body: {"system":…,"messages":[{"role":…,"text":…}…],"locale":…}.
Json tutor_request_body(const TutorRequest& request);
// The reply text from a 2xx body: {"text": "…"} (other members skipped) or ["…"].
Result<std::string> read_tutor_reply(std::string_view body);

struct TutorTimeouts {
  std::chrono::milliseconds reply{30000};  // until the reply arrives
  std::chrono::milliseconds body{30000};   // and again for reading its body
};

class CloudTutor final : public TutorEngine {
 public:
  CloudTutor(std::string token, std::string api_base, TutorTimeouts timeouts = {});

  using TutorEngine::chat;
  Result<std::string, TutorError> chat(const LessonConfig& config, std::span<const Turn> turns) const override;
  Result<std::string, TutorError> complete_json(std::string_view system) const override;
  std::string_view name() const override { return "tavro-cloud-tutor"; }

  Result<std::string, TutorError> post_tutor(const TutorRequest& request) const;

 private:
  std::string token_;
  HttpClient client_;
  TutorTimeouts timeouts_;
};

// A cloud tutor holding the account's session token (cloud::load_session_token); nullptr when
// no token is stored. A store failure reads "keyring: …" when the store cannot be opened and
// "keyring get: …" otherwise.
Result<std::unique_ptr<CloudTutor>> cloud_tutor_from_store(std::string api_base);

}  // namespace tavro::tutor
