#pragma once
// A loopback stand-in for a slow outside service: every request waits in the server until the
// test lets the answers go, so a test makes "the provider is still thinking" happen instead of
// timing it. Letting go answers every request with the body set, now and from then on.
#include <condition_variable>
#include <mutex>
#include <string>

#include "tavro/testing/loopback_server.hpp"

namespace tavro::testing {

class HeldService {
 public:
  explicit HeldService(std::string body = "{}") : body_(std::move(body)) {
    auto handler = [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++arrived_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return let_go_; });
      res.set_content(body_, "application/json");
    };
    server_.server().Post(R"(.*)", handler);
    server_.server().Get(R"(.*)", handler);
    server_.start();
  }
  // The answers go before the server stops, so no handler is left waiting.
  ~HeldService() {
    let_go();
    server_.stop();
  }
  HeldService(const HeldService&) = delete;
  HeldService& operator=(const HeldService&) = delete;

  // Requests that reached the server, answered or still held.
  int arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
  }
  bool holding() const {
    std::lock_guard lock(mutex_);
    return !let_go_;
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    let_go_ = true;
    changed_.notify_all();
  }
  std::string base() const { return server_.base(); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string body_;
  int arrived_ = 0;
  bool let_go_ = false;
  LoopbackServer server_;
};

}  // namespace tavro::testing
