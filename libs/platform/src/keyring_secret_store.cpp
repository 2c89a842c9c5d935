/*
 * Implements SecretStore on libsecret's blocking calls, filing each secret under two attributes,
 * service and account. Each operation copies its string views into std::string because the C calls
 * need terminated text, and turns a GError into a SecretError tagged with its own step. Saving
 * uses one schema while lookup and removal use another, so both must keep the same attribute
 * names.
 */
#include <libsecret/secret.h>

#include "tavro/platform/secret_store.hpp"

namespace tavro {
namespace {

// The entry with a null name ends the attribute list, and the zero and null values after it fill
// the struct's reserved fields.
constexpr SecretSchema make_schema(SecretSchemaFlags flags) {
  return {"org.tavro.Secret",
          flags,
          {
              {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
              {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
          },
          0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Entries are written under the program's schema name...
const SecretSchema* store_schema() {
  static const SecretSchema s = make_schema(SECRET_SCHEMA_NONE);
  return &s;
}

// ...but found and removed by service and account alone, so an entry another tool stored
// for the same service and account (under its own schema name) is the same entry.
const SecretSchema* match_schema() {
  static const SecretSchema s = make_schema(SECRET_SCHEMA_DONT_MATCH_NAME);
  return &s;
}

// Takes ownership of the error: the message is copied before the GError is freed, so the caller
// must not use the pointer afterwards.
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
    gchar* pw = secret_password_lookup_sync(match_schema(), nullptr, &err, "service", service_.c_str(),
                                            "account", acc.c_str(), nullptr);
    if (err) return fail(SecretError{SecretError::Step::Get, take_message(err)});
    // No password and no error means that nothing matched, which is a successful answer holding
    // nullopt rather than a failure.
    if (!pw) return std::optional<std::string>{};
    std::string out(pw);
    // The text was allocated by libsecret and has to go back through its own free function, which
    // also wipes it; `out` is a separate copy.
    secret_password_free(pw);
    return std::optional<std::string>{std::move(out)};
  }

  Status<SecretError> set(std::string_view account, std::string_view secret) override {
    GError* err = nullptr;
    std::string acc(account), pw(secret);
    // The label is what keyring managers display; lookups go by the attributes.
    std::string label = service_ + ": " + acc;
    secret_password_store_sync(store_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), pw.c_str(),
                               nullptr, &err, "service", service_.c_str(), "account", acc.c_str(),
                               nullptr);
    if (err) return fail(SecretError{SecretError::Step::Set, take_message(err)});
    return {};
  }

  Status<SecretError> remove(std::string_view account) override {
    GError* err = nullptr;
    std::string acc(account);
    // The call returns false without setting an error when nothing matched. Checking only `err` is
    // what makes a missing entry count as deleted.
    secret_password_clear_sync(match_schema(), nullptr, &err, "service", service_.c_str(), "account",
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
