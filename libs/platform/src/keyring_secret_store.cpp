#include <libsecret/secret.h>

#include "tavro/platform/secret_store.hpp"

namespace tavro {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.tavro.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string take_message(GError* e) {
  std::string m = e && e->message ? e->message : "unknown error";
  if (e) g_error_free(e);
  return m;
}

class KeyringStore final : public SecretStore {
 public:
  explicit KeyringStore(std::string service) : service_(std::move(service)) {}

  Result<std::optional<std::string>, SecretError> get(std::string_view account) override {
    GError* err = nullptr;
    std::string acc(account);
    gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "service", service_.c_str(),
                                            "account", acc.c_str(), nullptr);
    if (err) return fail(SecretError{SecretError::Step::Get, take_message(err)});
    if (!pw) return std::optional<std::string>{};
    std::string out(pw);
    secret_password_free(pw);
    return std::optional<std::string>{std::move(out)};
  }

  Status<SecretError> set(std::string_view account, std::string_view secret) override {
    GError* err = nullptr;
    std::string acc(account), pw(secret);
    std::string label = service_ + ": " + acc;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), pw.c_str(),
                               nullptr, &err, "service", service_.c_str(), "account", acc.c_str(),
                               nullptr);
    if (err) return fail(SecretError{SecretError::Step::Set, take_message(err)});
    return {};
  }

  Status<SecretError> remove(std::string_view account) override {
    GError* err = nullptr;
    std::string acc(account);
    secret_password_clear_sync(schema(), nullptr, &err, "service", service_.c_str(), "account",
                               acc.c_str(), nullptr);
    if (err) return fail(SecretError{SecretError::Step::Delete, take_message(err)});
    return {};
  }

 private:
  std::string service_;
};

}  // namespace

std::unique_ptr<SecretStore> make_keyring_store(std::string service) {
  return std::make_unique<KeyringStore>(std::move(service));
}

}  // namespace tavro
