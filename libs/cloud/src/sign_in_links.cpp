#include "tavro/cloud/sign_in_links.hpp"

#include <cstring>

#include "tavro/cloud/session_token.hpp"
#include "tavro/core/diag.hpp"

namespace tavro::cloud {
namespace {

// A token let go of is overwritten first, so no copy of it outlives its use in freed memory.
void wipe(std::string& s) {
  if (!s.empty()) std::memset(s.data(), 0, s.size());
  s.clear();
}

}  // namespace

void SignInLinks::requested(Clock::time_point at) {
  std::lock_guard lock(mutex_);
  requested_at_ = at;
}

Status<> SignInLinks::take(std::string token, const SignInHooks& hooks, Clock::time_point now) {
  // The secret store may keep a call waiting (a locked keyring asks for its password), so
  // `mutex_`, which the main loop's questions take, is never held across one.
  std::lock_guard io(io_mutex_);
  auto current = load_session_token();
  if (!current) {
    wipe(token);
    return fail(current.error());
  }
  const bool signed_in = *current && !(*current)->empty();
  if (current->has_value()) wipe(**current);
  bool asked = false;
  {
    std::lock_guard lock(mutex_);
    asked = requested_at_ && now >= *requested_at_ && now - *requested_at_ <= kLoginLinkLifetime;
  }
  if (asked && !signed_in) {
    auto saved = save_session_token(token);
    wipe(token);
    if (!saved) return saved;
    {
      // One request, one sign-in without asking: a second link for it is no longer expected.
      std::lock_guard lock(mutex_);
      requested_at_.reset();
      forget_pending();
    }
    diag("deep-link", "token salvo via tavro://auth");
    if (hooks.signed_in) hooks.signed_in();
    return {};
  }
  {
    std::lock_guard lock(mutex_);
    forget_pending();
    pending_token_ = std::move(token);
    pending_replaces_ = signed_in;
  }
  diag("deep-link", signed_in ? "link de acesso de outra conta: esperando a confirmação na aba Conta"
                              : "link de acesso não pedido aqui: esperando a confirmação na aba Conta");
  if (hooks.ask) hooks.ask(PendingSignIn{signed_in});
  return {};
}

std::optional<PendingSignIn> SignInLinks::pending() const {
  std::lock_guard lock(mutex_);
  if (!pending_token_) return std::nullopt;
  return PendingSignIn{pending_replaces_};
}

Status<> SignInLinks::accept() {
  std::lock_guard io(io_mutex_);
  std::string token;
  {
    std::lock_guard lock(mutex_);
    if (!pending_token_) return fail("nenhum link de acesso esperando");
    token = *pending_token_;
  }
  auto saved = save_session_token(token);
  {
    std::lock_guard lock(mutex_);
    // A link refused or replaced meanwhile is not this one's to forget.
    if (saved && pending_token_ == token) forget_pending();
    if (saved) requested_at_.reset();
  }
  wipe(token);
  if (!saved) return saved;
  diag("deep-link", "token salvo via tavro://auth (confirmado na aba Conta)");
  return {};
}

bool SignInLinks::reject() {
  std::lock_guard lock(mutex_);
  const bool had = pending_token_.has_value();
  forget_pending();
  return had;
}

void SignInLinks::forget_pending() {
  if (pending_token_) wipe(*pending_token_);
  pending_token_.reset();
  pending_replaces_ = false;
}

SignInLinks& sign_in_links() {
  static SignInLinks links;
  return links;
}

}  // namespace tavro::cloud
