// The roads of a sign-in link: asked for here (signs in), not asked for, or over another
// account (both wait for the user's word and store nothing until then); and many links at
// once, handled off the caller's thread with one store write.
#include "tavro/cloud/sign_in_links.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tavro/cloud/session_token.hpp"
#include "tavro/cloud/sign_in_link_inbox.hpp"
#include "tavro/testing/diag_capture.hpp"
#include "tavro/testing/eventually.hpp"
#include "tavro/testing/scoped_secret_store.hpp"

namespace tavro::cloud {
namespace {

using Clock = SignInLinks::Clock;
using namespace std::chrono_literals;

class SignInRoads : public ::testing::Test {
 protected:
  std::optional<std::string> stored() { return load_session_token().value(); }
  SignInHooks hooks() {
    return {[this] { ++signed_in_; }, [this](const PendingSignIn& p) { asked_.push_back(p.replaces); }};
  }

  testing::ScopedSecretStore secrets_;
  testing::DiagCapture diag_;
  SignInLinks links_;
  const Clock::time_point t0_ = Clock::now();
  int signed_in_ = 0;
  std::vector<bool> asked_;
};

TEST_F(SignInRoads, AskedForHereSignsInAtOnceOnce) {
  links_.requested(t0_);
  ASSERT_TRUE(links_.take("account-A", hooks(), t0_ + kLoginLinkLifetime));
  EXPECT_EQ(stored(), "account-A");
  EXPECT_EQ(signed_in_, 1);
  EXPECT_FALSE(links_.pending());
  EXPECT_TRUE(diag_.has("[deep-link] token salvo via tavro://auth"));

  // The request is used up: a second link for it would replace the account, so it asks.
  ASSERT_TRUE(links_.take("account-B", hooks(), t0_ + 1s));
  EXPECT_EQ(stored(), "account-A");
  EXPECT_EQ(asked_, std::vector<bool>{true});
}

TEST_F(SignInRoads, NotAskedForWaitsForTheUsersWordAndStoresNothingUntilThen) {
  struct Case {
    const char* what;
    std::optional<Clock::duration> requested_ago;  // nullopt: never requested here
  };
  for (const Case& c : {Case{"never requested", std::nullopt},
                        Case{"requested longer ago than a link lives", kLoginLinkLifetime + 1s}}) {
    SignInLinks links;
    const auto now = t0_ + kLoginLinkLifetime + 1min;
    if (c.requested_ago) links.requested(now - *c.requested_ago);
    asked_.clear();
    ASSERT_TRUE(links.take("stranger", hooks(), now)) << c.what;
    EXPECT_EQ(stored(), std::nullopt) << c.what;
    EXPECT_EQ(asked_, std::vector<bool>{false}) << c.what;
    ASSERT_TRUE(links.pending()) << c.what;
    EXPECT_FALSE(links.pending()->replaces);

    // Refused: nothing stored, nothing waiting.
    EXPECT_TRUE(links.reject());
    EXPECT_FALSE(links.pending());
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_FALSE(links.reject());
    EXPECT_EQ(links.accept().error(), "nenhum link de acesso esperando");
  }
  // A later link replaces the one waiting; the user's yes stores the latest.
  ASSERT_TRUE(links_.take("first", hooks(), t0_));
  ASSERT_TRUE(links_.take("second", hooks(), t0_));
  EXPECT_EQ(stored(), std::nullopt);
  ASSERT_TRUE(links_.accept());
  EXPECT_EQ(stored(), "second");
  EXPECT_FALSE(links_.pending());
  EXPECT_EQ(signed_in_, 0) << "the page itself shows the sign-in it confirmed";
  EXPECT_EQ(diag_.text().find("first"), std::string::npos);
  EXPECT_EQ(diag_.text().find("second"), std::string::npos);
}

TEST_F(SignInRoads, ReplacingAnotherAccountAsksEvenWhenALinkWasRequested) {
  ASSERT_TRUE(save_session_token("account-A"));
  links_.requested(t0_);
  ASSERT_TRUE(links_.take("account-B", hooks(), t0_ + 1s));
  EXPECT_EQ(stored(), "account-A");
  EXPECT_EQ(asked_, std::vector<bool>{true});
  ASSERT_TRUE(links_.pending());
  EXPECT_TRUE(links_.pending()->replaces);

  // A store that cannot be written keeps the link waiting for another try.
  secrets_->fail_with(SecretError{SecretError::Step::Set, "read-only"});
  EXPECT_EQ(links_.accept().error(), "keyring set: read-only");
  EXPECT_TRUE(links_.pending());
  secrets_->fail_with(std::nullopt);
  ASSERT_TRUE(links_.accept());
  EXPECT_EQ(stored(), "account-B");
}

TEST_F(SignInRoads, AStoreThatCannotBeReadTakesNoRoad) {
  links_.requested(t0_);
  secrets_->fail_with(SecretError{SecretError::Step::Get, "locked"});
  EXPECT_EQ(links_.take("x", hooks(), t0_).error(), "keyring get: locked");
  EXPECT_FALSE(links_.pending());
  EXPECT_EQ(signed_in_, 0);
  EXPECT_TRUE(asked_.empty());
}

// A secret store that holds every call until the test lets it go, and counts the writes.
class HeldStore final : public SecretStore {
 public:
  Result<std::optional<std::string>, SecretError> get(std::string_view account) override {
    wait();
    return inner_.get(account);
  }
  Status<SecretError> set(std::string_view account, std::string_view secret) override {
    wait();
    ++writes;
    return inner_.set(account, secret);
  }
  Status<SecretError> remove(std::string_view account) override { return inner_.remove(account); }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  std::atomic<int> entered{0};
  std::atomic<int> writes{0};
  std::atomic<bool> overran{false};

 private:
  // The limit is a hang guard only: a caller held here is the fault the test looks for.
  void wait() {
    ++entered;
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::minutes(2), [this] { return open_; })) overran = true;
  }
  MemorySecretStore inner_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(SignInLinkInbox, AFloodOfLinksLeavesTheCallerFreeAndWritesTheLastGoodOneOnce) {
  testing::DiagCapture diag;
  auto previous = secret_store();
  auto store = std::make_shared<HeldStore>();
  install_secret_store(store);
  {
    SignInLinks links;
    links.requested();
    int signed_in = 0;
    SignInLinkInbox inbox(links, SignInHooks{[&] { ++signed_in; }, {}});
    std::vector<std::string> flood;
    for (int i = 0; i < 2000; ++i) flood.push_back("tavro://auth?token=link-" + std::to_string(i));
    flood.push_back("tavro://elsewhere?token=not-this");
    // Posting returns while the store is held: the caller (the main loop) never waits for it.
    inbox.post(flood, LinkSource::Delivered);
    inbox.post({"tavro://auth?token=%20late%20"}, LinkSource::Delivered);
    ASSERT_TRUE(testing::eventually([&] { return store->entered > 0; }));
    // The page's question whether a link waits (a main-loop command) is answered meanwhile.
    EXPECT_FALSE(links.pending());
    EXPECT_EQ(store->writes, 0);
    EXPECT_FALSE(store->overran) << "the caller waited for the store";
    store->release();
    inbox.wait_idle();
    EXPECT_EQ(store->writes, 1);
    EXPECT_EQ(signed_in, 1);
    EXPECT_EQ(load_session_token()->value_or(""), "link-1999");
    EXPECT_TRUE(diag.has("[deep-link] 1999 links anteriores ignorados: vale o último")) << diag.text();
    EXPECT_TRUE(diag.has("[deep-link] erro: token inválido (url=tavro://auth)")) << diag.text();
  }
  install_secret_store(previous);
}

}  // namespace
}  // namespace tavro::cloud
