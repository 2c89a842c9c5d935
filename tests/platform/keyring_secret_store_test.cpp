#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

// An entry stored by another tool for the same service and account is found and removed;
// the schema name it was written under does not matter.
TEST(KeyringSecretStore, EntriesOfOtherToolsAreMatchedByServiceAndAccount) {
  const std::string account = "Gemini API key";
  const std::string attrs = "service Tavro-test account 'Gemini API key'";
  FILE* tool = ::popen(("secret-tool store --label=outro " + attrs).c_str(), "w");
  ASSERT_NE(tool, nullptr);
  std::fputs("from-secret-tool", tool);
  ASSERT_EQ(::pclose(tool), 0);

  auto store = make_keyring_store("Tavro-test");
  EXPECT_EQ(store->get(account).value(), "from-secret-tool");
  ASSERT_TRUE(store->remove(account).ok());
  EXPECT_EQ(store->get(account).value(), std::nullopt);
  EXPECT_NE(std::system(("secret-tool lookup " + attrs + " >/dev/null 2>&1").c_str()), 0);
}

}  // namespace
}  // namespace tavro
