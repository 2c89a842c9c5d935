/*
 * Keeps the session token in the secret store as one entry, kSessionTokenAccount, which loading,
 * saving and deleting share; a store error becomes failure text prefixed with the operation, and a
 * load may succeed with no token.
 */
#include "tavro/cloud/session_token.hpp"

#include "tavro/platform/secret_store.hpp"

namespace tavro::cloud {

Result<std::optional<std::string>> load_session_token() {
  auto r = secret_store()->get(kSessionTokenAccount);
  if (!r) return fail(secret_error_text(r.error(), "keyring get: "));
  return std::move(r).value();
}

Status<> save_session_token(std::string_view token) {
  auto r = secret_store()->set(kSessionTokenAccount, token);
  if (!r) return fail(secret_error_text(r.error(), "keyring set: "));
  return {};
}

Status<> delete_session_token() {
  auto r = secret_store()->remove(kSessionTokenAccount);
  if (!r) return fail(secret_error_text(r.error(), "keyring delete: "));
  return {};
}

}  // namespace tavro::cloud
