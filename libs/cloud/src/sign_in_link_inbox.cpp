/*
 * Queues deliveries of sign-in links and handles them on one worker thread, so the poster need not
 * wait for the secret store. The thread starts at the first non-empty post and drains the queue in
 * batches, and each batch yields at most one token for take_link_token. The mutex guards the queue
 * and the stopping and busy flags; one condition variable serves both the worker and those waiting
 * for idle.
 */
#include "tavro/cloud/sign_in_link_inbox.hpp"

#include <pthread.h>

#include <system_error>

#include "tavro/core/diag.hpp"

namespace tavro::cloud {

SignInLinkInbox::SignInLinkInbox(SignInLinks& links, SignInHooks hooks) : links_(links), hooks_(std::move(hooks)) {}

SignInLinkInbox::~SignInLinkInbox() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void SignInLinkInbox::post(std::vector<std::string> links, LinkSource source) {
  if (links.empty()) return;
  std::unique_lock lock(mutex_);
  if (waiting_.size() >= kMaxWaiting) {
    waiting_.pop_front();
    diag("deep-link", "entrega de links antiga descartada: chegaram outras depois");
  }
  waiting_.emplace_back(std::move(links), source);
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to spare: handled here, late rather than lost.
      handle_waiting(lock);
      return;
    }
  }
  lock.unlock();
  changed_.notify_all();
}

// The caller holds the lock, and holds it again on return; it is released only while the batch is
// handled. Emptying the queue and raising busy_ happen under the same lock, so wait_idle never
// sees an idle moment between them.
void SignInLinkInbox::handle_waiting(std::unique_lock<std::mutex>& lock) {
  std::vector<Delivery> now(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  busy_ = true;
  lock.unlock();
  handle(std::move(now));
  lock.lock();
  busy_ = false;
  changed_.notify_all();
}

void SignInLinkInbox::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
}

void SignInLinkInbox::run() {
  pthread_setname_np(pthread_self(), "sign-in links");
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    // Stopping alone does not end the loop: deliveries still queued are handled first, and the
    // destructor's join waits for them.
    if (waiting_.empty()) return;
    handle_waiting(lock);
  }
}

void SignInLinkInbox::handle(std::vector<Delivery> deliveries) {
  try {
    // Each delivery's lines as it came; of them all, only the last acceptable token is taken.
    std::optional<std::string> token;
    LinkSource source = LinkSource::Delivered;
    for (auto& [links, from] : deliveries) {
      if (auto t = last_auth_token(links, from)) {
        token = std::move(t);
        source = from;
      }
    }
    if (token) take_link_token(std::move(*token), source, links_, hooks_);
  } catch (...) {
    diag("deep-link", "erro interno ao tratar um link de acesso");
  }
}

}  // namespace tavro::cloud
