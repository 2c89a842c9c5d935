/*
 * Two catch-all handlers, one for GET and one for POST, run on the server's threads while the
 * test's thread sets replies and reads what arrived. One mutex guards both the reply and the
 * record. A request is stored and the current reply copied in the same locked step, so a changed
 * reply affects later requests but not one already being answered.
 */
#pragma once
// A loopback stand-in for a translation service: records every request and answers with
// whatever the test set.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tavro/testing/loopback_server.hpp"

namespace tavro::testing {

struct SeenRequest {
  std::string method;
  std::string path;
  std::string query;  // the raw query string ("" when none)
  httplib::Headers headers;
  std::string body;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    // An absent header and an empty one both give "".
    return it == headers.end() ? std::string() : it->second;
  }
};

class FakeService {
 public:
  FakeService() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      Reply reply;
      {
        std::lock_guard lock(mutex_);
        std::string query;
        // Rebuilt from the parsed parameters, which are sorted by name: b=2&a=1 is recorded as
        // a=1&b=2.
        for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
        seen_.push_back({req.method, req.path, query, req.headers, req.body});
        reply = reply_;
      }
      // Sleeps with the mutex released, so the test can already see this request while its answer
      // is pending.
      if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
      res.status = reply.status;
      if (!reply.location.empty()) res.set_header("Location", reply.location);
      res.set_content(reply.body, reply.content_type);
    };
    server_.server().Post(R"(.*)", handler);
    server_.server().Get(R"(.*)", handler);
    server_.start();
  }

  void reply(int status, std::string body, std::string content_type = "application/json",
             std::chrono::milliseconds delay = {}) {
    std::lock_guard lock(mutex_);
    // Replaces the whole reply; the empty location ends an earlier redirect.
    reply_ = {status, std::move(body), std::move(content_type), delay, {}};
  }
  // Answers every request with a redirect to location.
  void redirect(int status, std::string location) {
    std::lock_guard lock(mutex_);
    reply_ = {status, "", "text/plain", {}, std::move(location)};
  }
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  SeenRequest last() const {
    std::lock_guard lock(mutex_);
    return seen_.empty() ? SeenRequest{} : seen_.back();
  }
  std::string base() const { return server_.base(); }

 private:
  struct Reply {
    int status = 200;
    std::string body = "{}";
    std::string content_type = "application/json";
    std::chrono::milliseconds delay{0};
    std::string location;
  };
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  Reply reply_;
  // Declared last so it is destroyed first: its thread is joined before the members the handlers
  // use go away.
  LoopbackServer server_;
};

// A base address where nothing listens: a port that was free a moment ago.
inline std::string closed_base() {
  LoopbackServer s;
  s.start();
  std::string base = s.base();
  s.stop();
  return base;
}

}  // namespace tavro::testing
