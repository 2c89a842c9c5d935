#include <gtest/gtest.h>

#include "tavro/platform/secret_store.hpp"

namespace tavro {
namespace {

TEST(KeyringSecretStore, RoundTripThroughTheSecretService) {
  auto store = make_keyring_store("Tavro-test");
  const std::string account = "Gemini API key";
  ASSERT_TRUE(store->remove(account).ok());
  auto none = store->get(account);
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_EQ(none.value(), std::nullopt);

  ASSERT_TRUE(store->set(account, "AIza-secret ç").ok());
  EXPECT_EQ(store->get(account).value(), "AIza-secret ç");
  // A second store object sees the same entry: it lives in the keyring, not the process.
  EXPECT_EQ(make_keyring_store("Tavro-test")->get(account).value(), "AIza-secret ç");
  // Another service name does not.
  EXPECT_EQ(make_keyring_store("Other")->get(account).value(), std::nullopt);

  ASSERT_TRUE(store->remove(account).ok());
  EXPECT_EQ(store->get(account).value(), std::nullopt);
  ASSERT_TRUE(store->remove(account).ok());
}

}  // namespace
}  // namespace tavro
