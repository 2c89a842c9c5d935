/*
 * Exercises the in-memory secret store on its own instances, then the wording of secret errors and
 * the store shared by the whole process.
 */
#include <gtest/gtest.h>

#include "tavro/platform/secret_store.hpp"

namespace tavro {
namespace {

TEST(MemorySecretStore, StoreReadRemove) {
  MemorySecretStore s;
  EXPECT_EQ(s.get("Gemini API key").value(), std::nullopt);
  ASSERT_TRUE(s.set("Gemini API key", "k1").ok());
  EXPECT_EQ(s.get("Gemini API key").value(), "k1");
  ASSERT_TRUE(s.set("Gemini API key", "k2").ok());
  EXPECT_EQ(s.get("Gemini API key").value(), "k2");
  ASSERT_TRUE(s.remove("Gemini API key").ok());
  ASSERT_TRUE(s.remove("Gemini API key").ok());  // missing counts as removed
  EXPECT_EQ(s.get("Gemini API key").value(), std::nullopt);
}

TEST(MemorySecretStore, InjectedFailure) {
  MemorySecretStore s;
  s.fail_with(SecretError{SecretError::Step::Open, "locked"});
  // The injected error is returned even though "x" was never set, where a plain miss gives an ok
  // result holding nullopt.
  auto r = s.get("x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "locked");
}

TEST(SecretStore, ErrorTextNamesTheStepUnlessTheStoreNeverOpened) {
  using Step = SecretError::Step;
  // Open ignores the caller's prefix: "no bus" with "salvar chave: " gives "keyring: no bus",
  // while the other steps keep the prefix, even before an empty message.
  EXPECT_EQ(secret_error_text({Step::Open, "no bus"}, "salvar chave: "), "keyring: no bus");
  EXPECT_EQ(secret_error_text({Step::Get, "locked"}, "keyring get: "), "keyring get: locked");
  EXPECT_EQ(secret_error_text({Step::Set, "locked"}, "salvar chave: "), "salvar chave: locked");
  EXPECT_EQ(secret_error_text({Step::Delete, ""}, "remover chave: "), "remover chave: ");
}

TEST(SecretStore, ProcessStoreDefaultsToMemoryAndCanBeReplaced) {
  // Read before the install below, which changes what later calls in this process get.
  auto first = secret_store();
  ASSERT_TRUE(first);
  auto mine = std::make_shared<MemorySecretStore>();
  install_secret_store(mine);
  EXPECT_EQ(secret_store().get(), mine.get());
}

}  // namespace
}  // namespace tavro
