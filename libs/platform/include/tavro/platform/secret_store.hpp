#pragma once
// Where secrets live: the desktop's keyring through the Secret Service, one entry per
// account name under the service "Tavro". Nothing else in the program stores a secret.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"

namespace tavro {

struct SecretError {
  enum class Step { Open, Get, Set, Delete };
  Step step;
  std::string message;
};

// The text the program shows for a store failure: "keyring: {message}" when the store could
// not be opened at all, else step_prefix followed by the message.
std::string secret_error_text(const SecretError& e, std::string_view step_prefix);

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // nullopt when no entry is stored.
  virtual Result<std::optional<std::string>, SecretError> get(std::string_view account) = 0;
  virtual Status<SecretError> set(std::string_view account, std::string_view secret) = 0;
  // A missing entry counts as deleted.
  virtual Status<SecretError> remove(std::string_view account) = 0;
};

// The Secret Service (GNOME Keyring, KWallet's bridge and the like) through libsecret.
std::unique_ptr<SecretStore> make_keyring_store(std::string service = "Tavro");

// For unit tests and for code paths that must not touch the desktop.
class MemorySecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>, SecretError> get(std::string_view account) override;
  Status<SecretError> set(std::string_view account, std::string_view secret) override;
  Status<SecretError> remove(std::string_view account) override;

  // Makes every later call fail at the given step, for error paths.
  void fail_with(std::optional<SecretError> e) {
    std::lock_guard lock(mutex_);
    fail_ = std::move(e);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
  std::optional<SecretError> fail_;
};

// The process's store, installed first thing at start-up.
void install_secret_store(std::shared_ptr<SecretStore> store);
// The installed store; a memory store when none was installed.
std::shared_ptr<SecretStore> secret_store();

}  // namespace tavro
