#pragma once
// Which road a sign-in link's token takes. A link the user asked for from this program (a
// login link requested here, not yet older than a link lives, and no account signed in) signs
// in at once; any other link (one on a web page or in someone else's message) waits, in this
// process's memory only, for the user's word on the account tab, since taking it would send the
// user's history to whoever owns that account. Nothing here is written to a log.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "tavro/core/result.hpp"

namespace tavro::cloud {

// How long after a login-link request a link counts as the one asked for: the longest the
// cloud's mailed links are taken to stay good. A later link still signs in, once confirmed.
inline constexpr std::chrono::minutes kLoginLinkLifetime{15};

// Tells the settings page a link waits for the user's word ({replaces}), or no longer (null).
inline constexpr const char* kSignInLinkEvent = "account:sign-in-link";

// The account tab's question about a link that came unasked.
struct PendingSignIn {
  bool replaces = false;  // an account is signed in, and the link's would take its place
};

// What the program does with a link's outcome (the shell: the account tab; may be empty).
struct SignInHooks {
  std::function<void()> signed_in;                       // the session was stored
  std::function<void(const PendingSignIn&)> ask;         // the link waits for the user's word
};

class SignInLinks {
 public:
  using Clock = std::chrono::steady_clock;

  // A login link was requested from this program at `at`.
  void requested(Clock::time_point at = Clock::now());

  // One checked token: stored at once when asked for (the hooks' signed_in), else held until
  // accept() or reject() and a later link replaces it (the hooks' ask). The secret store's
  // texts when the session could not be read or stored.
  Status<> take(std::string token, const SignInHooks& hooks, Clock::time_point now = Clock::now());

  // The link waiting for the user's word, if any.
  std::optional<PendingSignIn> pending() const;
  // Stores the waiting link's token: "nenhum link de acesso esperando" when there is none, the
  // secret store's texts when it cannot be stored (the link then keeps waiting).
  Status<> accept();
  // Forgets the waiting link; false when there was none.
  bool reject();

 private:
  void forget_pending();  // under mutex_

  std::mutex io_mutex_;       // one secret-store step of take() or accept() at a time
  mutable std::mutex mutex_;  // the state below; never held across a secret-store call
  std::optional<Clock::time_point> requested_at_;
  std::optional<std::string> pending_token_;
  bool pending_replaces_ = false;
};

// The process's one record.
SignInLinks& sign_in_links();

}  // namespace tavro::cloud
