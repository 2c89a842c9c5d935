// A locked keyring and no one to unlock it (no prompter on a test's private bus): storing and
// reading answer an error or nothing within a bounded time instead of waiting on a prompt, and
// the secret is found in no file in the clear.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "tavro/platform/secret_store.hpp"

namespace tavro {
namespace {

using namespace std::chrono_literals;

void lock_default_collection() {
  GError* err = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &err);
  ASSERT_EQ(err, nullptr) << err->message;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
  ASSERT_EQ(err, nullptr) << err->message;
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  secret_service_lock_sync(service, objects, nullptr, nullptr, &err);
  g_list_free(objects);
  ASSERT_EQ(err, nullptr) << err->message;
  EXPECT_TRUE(secret_collection_get_locked(collection));
  g_object_unref(collection);
  g_object_unref(service);
}

TEST(KeyringLocked, StoreAndReadNeverWaitOnAPromptAndKeepNothingInTheClear) {
  const std::string secret = "AIzaFAKE-locked-4b1d";
  auto store = make_keyring_store("Tavro test locked");
  // Stored before the lock, so the read below has an entry to be refused.
  ASSERT_TRUE(store->set("before", "tok-FAKE-before-lock"));
  lock_default_collection();

  auto set = std::async(std::launch::async, [&] { return store->set("Gemini API key", secret); });
  ASSERT_EQ(set.wait_for(5min), std::future_status::ready) << "storing into a locked keyring hangs";
  const auto stored = set.get();
  auto get = std::async(std::launch::async, [&] { return store->get("before"); });
  ASSERT_EQ(get.wait_for(5min), std::future_status::ready) << "reading a locked keyring hangs";
  const auto read = get.get();
  // Either refused with a message, or (where the daemon unlocks on its own) done properly.
  if (!stored) {
    EXPECT_FALSE(stored.error().message.empty());
  }
  if (read) {
    EXPECT_TRUE(!read->has_value() || **read == "tok-FAKE-before-lock");
  } else {
    EXPECT_FALSE(read.error().message.empty());
  }

  std::size_t files = 0;
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    ++files;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(secret), std::string::npos) << it->path();
    EXPECT_EQ(bytes.find("tok-FAKE-before-lock"), std::string::npos) << it->path();
  }
  std::cout << "[ locked   ] store " << (stored ? "done" : "refused: " + stored.error().message) << "; read "
            << (read ? (read->has_value() ? "done" : "found nothing") : "refused: " + read.error().message) << "; "
            << files << " files searched\n";
}

}  // namespace
}  // namespace tavro
