#pragma once
// Sign-in links handled off the caller's thread: reading and writing the secret store takes
// milliseconds per call (a locked keyring far longer), and the caller is the main loop. One
// worker, started with the first links, takes every delivery queued meanwhile together, so of a
// flood of links only the last acceptable one reaches the secret store.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tavro/cloud/deep_link.hpp"
#include "tavro/cloud/sign_in_links.hpp"

namespace tavro::cloud {

class SignInLinkInbox {
 public:
  // Deliveries waiting beyond this many drop the oldest: each is up to a hand-over's size.
  static constexpr std::size_t kMaxWaiting = 4;

  SignInLinkInbox(SignInLinks& links, SignInHooks hooks);
  ~SignInLinkInbox();  // lets the worker finish what it holds and joins it
  SignInLinkInbox(const SignInLinkInbox&) = delete;
  SignInLinkInbox& operator=(const SignInLinkInbox&) = delete;

  // Queues the links of a launch or of a later launch's hand-over and returns at once. Without
  // a thread to spare they are handled here.
  void post(std::vector<std::string> links, LinkSource source);

  // Returns once everything posted so far has been handled (for tests and an orderly end).
  void wait_idle();

 private:
  using Delivery = std::pair<std::vector<std::string>, LinkSource>;
  void run();
  // Handles every delivery waiting, with the lock let go meanwhile; called and returns locked.
  void handle_waiting(std::unique_lock<std::mutex>& lock);
  void handle(std::vector<Delivery> deliveries);

  SignInLinks& links_;
  SignInHooks hooks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Delivery> waiting_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace tavro::cloud
