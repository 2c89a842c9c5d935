/*
 * Keeps secrets in a mutex-guarded map and holds the one store shared by the process. Each map
 * operation checks fail_ under the lock first, so an injected failure leaves the entries
 * untouched. Installing a store swaps only the shared pointer, so a caller that already fetched
 * the earlier store keeps it alive and goes on using it.
 */
#include "tavro/platform/secret_store.hpp"

namespace tavro {

std::string secret_error_text(const SecretError& e, std::string_view step_prefix) {
  std::string out(e.step == SecretError::Step::Open ? std::string_view("keyring: ") : step_prefix);
  out += e.message;
  return out;
}

Result<std::optional<std::string>, SecretError> MemorySecretStore::get(std::string_view account) {
  std::lock_guard lock(mutex_);
  // The injected error keeps its own step, so get can report Step::Set if that was injected.
  if (fail_) return fail(*fail_);
  auto it = entries_.find(account);
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

Status<SecretError> MemorySecretStore::set(std::string_view account, std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (fail_) return fail(*fail_);
  entries_[std::string(account)] = std::string(secret);
  return {};
}

Status<SecretError> MemorySecretStore::remove(std::string_view account) {
  std::lock_guard lock(mutex_);
  if (fail_) return fail(*fail_);
  auto it = entries_.find(account);
  if (it != entries_.end()) entries_.erase(it);
  return {};
}

namespace {
std::mutex g_store_mutex;
std::shared_ptr<SecretStore> g_store;
}  // namespace

void install_secret_store(std::shared_ptr<SecretStore> store) {
  std::lock_guard lock(g_store_mutex);
  g_store = std::move(store);
}

std::shared_ptr<SecretStore> secret_store() {
  std::lock_guard lock(g_store_mutex);
  // The fallback is kept, so later callers see the same entries until another store is installed.
  if (!g_store) g_store = std::make_shared<MemorySecretStore>();
  return g_store;
}

}  // namespace tavro
