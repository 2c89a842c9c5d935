/*
 * Gives tutor tests an HTTP backend they can script and inspect. A request is parsed, classified
 * by kind_of, counted within its kind and recorded, then answered by the scripted responder or by
 * default_reply. The handler and the test run on different threads, so one mutex guards the
 * responder, the counts and the records, and the getters hand out copies.
 */
#pragma once
// A loopback stand-in for the vendor's tutor endpoint. It tells the five kinds of request
// apart by their system text, records every body and answers what the test scripted for
// that kind (by default: numbered chat turns, one fixed recap, "B2" ratings and numbered
// questions).
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tavro/core/json.hpp"
#include "tavro/testing/loopback_server.hpp"

namespace tavro::testing {

// The values index counts_, so a new kind needs a larger array.
enum class TutorAsk { Chat, Assessment, Question, Interview, Rating };

// Anything unmatched counts as Chat, so rewording a prompt without its phrase here turns that kind
// into chat requests.
inline TutorAsk kind_of(const Json& body) {
  const std::string system = body.value("system", "");
  if (system.find("speaking examiner") != std::string::npos) return TutorAsk::Rating;
  if (system.find("placement interview") != std::string::npos) return TutorAsk::Interview;
  if (system.find("-language assessor") != std::string::npos) return TutorAsk::Assessment;
  if (system.find("They just finished") != std::string::npos) return TutorAsk::Question;
  return TutorAsk::Chat;
}

inline constexpr const char* kStandInRecap =
    R"({"vocab_new":["menu","bill"],"key_phrases_used":["Could I have"],)"
    R"("corrections":[{"original":"I want a water","improved":"I'd like some water","note":"polite"}],)"
    R"("takeaway_tip":"Use would like.","success_met":true,"metacog_question":"What was hard?"})";

class TutorStandIn {
 public:
  struct Reply {
    int status = 200;
    std::string text;
  };
  using Responder = std::function<Reply(TutorAsk kind, const Json& body, int nth_of_kind)>;

  TutorStandIn() {
    server_.server().Post("/v1/tutor", [this](const httplib::Request& req, httplib::Response& res) {
      Json body = Json::parse(req.body, nullptr, false);
      Reply reply;
      {
        // Held while the responder runs, so a responder must not call bodies() or respond(): the
        // mutex is not recursive.
        std::lock_guard lock(mutex_);
        const TutorAsk kind = kind_of(body);
        // Counts from 1 within each kind.
        const int nth = ++counts_[static_cast<int>(kind)];
        bodies_.push_back(body);
        authorizations_.push_back(req.get_header_value("Authorization"));
        reply = responder_ ? responder_(kind, body, nth) : default_reply(kind, body, nth);
      }
      res.status = reply.status;
      // Only a 200 carries the reply's text; for other statuses it is ignored.
      res.set_content(reply.status == 200 ? Json{{"text", reply.text}}.dump() : std::string("{}"), "application/json");
    });
    server_.start();
  }

  // Stops serving first: the members declared after server_ are destroyed before it, and the
  // handler uses them.
  ~TutorStandIn() { server_.stop(); }

  static Reply default_reply(TutorAsk kind, const Json& body, int nth) {
    switch (kind) {
      case TutorAsk::Chat: return {200, "Turn " + std::to_string(body["messages"].size())};
      case TutorAsk::Assessment: return {200, kStandInRecap};
      case TutorAsk::Question: return {200, "Because it is polite."};
      // The padding makes callers trim the question.
      case TutorAsk::Interview: return {200, "  Question " + std::to_string(nth) + "?\n"};
      case TutorAsk::Rating: return {200, "B2"};
    }
    return {};
  }

  // An empty responder restores the default replies; the counts and records carry on.
  void respond(Responder r) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(r);
  }
  std::vector<Json> bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  std::vector<Json> bodies_of(TutorAsk kind) const {
    std::vector<Json> out;
    for (auto& b : bodies())
      if (kind_of(b) == kind) out.push_back(b);
    return out;
  }
  std::vector<std::string> authorizations() const {
    std::lock_guard lock(mutex_);
    return authorizations_;
  }
  std::string base() const { return server_.base(); }

 private:
  LoopbackServer server_;
  mutable std::mutex mutex_;
  Responder responder_;
  std::vector<Json> bodies_;
  std::vector<std::string> authorizations_;
  int counts_[5] = {};
};

}  // namespace tavro::testing
