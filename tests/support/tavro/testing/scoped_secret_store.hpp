#pragma once
// A memory secret store installed as the process's store for a scope; the store installed
// before comes back afterwards, so one test's secrets never reach the next.
#include <memory>

#include "tavro/platform/secret_store.hpp"

namespace tavro::testing {

class ScopedSecretStore {
 public:
  ScopedSecretStore() : previous_(secret_store()) { install_secret_store(store_); }
  ~ScopedSecretStore() { install_secret_store(previous_); }
  ScopedSecretStore(const ScopedSecretStore&) = delete;
  ScopedSecretStore& operator=(const ScopedSecretStore&) = delete;

  // The installed store, to seed entries or inject failures.
  MemorySecretStore* operator->() const { return store_.get(); }

 private:
  std::shared_ptr<MemorySecretStore> store_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<SecretStore> previous_;
};

}  // namespace tavro::testing
