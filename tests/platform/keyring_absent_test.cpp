// No Secret Service at all (no session bus): every call answers a clear error at once, and
// nothing is kept anywhere else instead.
#include <gtest/gtest.h>

#include <chrono>

#include "tavro/platform/secret_store.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro {
namespace {

TEST(KeyringAbsent, EveryCallFailsClearlyAndStoresNothing) {
  testing::TempDir dir;
  // This process has not reached the keyring before, so the address is read now.
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
  testing::ScopedDataDir data;
  auto store = make_keyring_store("Tavro test absent");
  const auto start = std::chrono::steady_clock::now();

  auto set = store->set("Gemini API key", "AIzaFAKE-absent");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().step, SecretError::Step::Set);
  EXPECT_FALSE(set.error().message.empty());
  auto get = store->get("Gemini API key");
  ASSERT_FALSE(get.ok());
  EXPECT_EQ(get.error().step, SecretError::Step::Get);
  auto removed = store->remove("Gemini API key");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().step, SecretError::Step::Delete);

  // Nothing waited on the bus for a keyring to be started: one such wait alone lasts the bus's
  // 25 s call limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
  EXPECT_FALSE(std::filesystem::exists(data.root() / "Tavro"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace tavro
