#include "tavro/cloud/usage_events.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "tavro/build_config.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::cloud {
namespace {

using namespace std::chrono_literals;

class UsageEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_.server().Post("/v1/event", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m_);
      seen_.push_back(req);
      res.status = 500;  // the answer is never looked at
      cv_.notify_all();
    });
    srv_.start();
  }
  // Waits for n requests; the sends run on detached threads.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, 10s, [&] { return seen_.size() >= n; });
  }

  tavro::testing::ScopedDataDir data_;
  tavro::testing::LoopbackServer srv_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<httplib::Request> seen_;
};

TEST_F(UsageEventsTest, SentWithoutCredentialWhilePreferenceIsOn) {
  // Missing, empty, "00" and words all read as on.
  for (const char* content : {static_cast<const char*>(nullptr), "", "00", "off"}) {
    if (content) data_.put("medicao-uso", content);
    EXPECT_TRUE(report_event("sessao_iniciada", Json{{"provedor", "gemini"}, {"so", kEventOs}}, srv_.base()));
  }
  ASSERT_TRUE(wait_for(4));
  std::lock_guard lock(m_);
  for (const auto& req : seen_) {
    EXPECT_EQ(req.body, R"({"name":"sessao_iniciada","props":{"provedor":"gemini","so":"linux"}})");
    EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(req.get_header_value("User-Agent"), build::kUserAgent);
    EXPECT_FALSE(req.has_header("Authorization"));
  }
}

TEST_F(UsageEventsTest, DroppedWhenPreferenceIsZero) {
  for (const char* content : {"0", " 0\n"}) {
    data_.put("medicao-uso", content);
    EXPECT_FALSE(report_event("sessao_falhou", Json{{"motivo", "sem_modelo_de_audio"}, {"so", kEventOs}}, srv_.base()));
  }
  // A later event that is sent arrives alone.
  data_.put("medicao-uso", "1");
  EXPECT_TRUE(report_event("sessao_iniciada", Json::object(), srv_.base()));
  ASSERT_TRUE(wait_for(1));
  std::lock_guard lock(m_);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].body, R"({"name":"sessao_iniciada","props":{}})");
}

// A refused connection neither throws nor writes a line, and the send ends instead of
// waiting on the cloud (the bound is the client's own timeout, not a speed goal).
TEST(UsageEventsOffline, UnreachableCloudIsSilent) {
  tavro::testing::ScopedDataDir data;
  std::vector<std::string> lines;
  set_diag_sink([&](std::string_view l) { lines.emplace_back(l); });
  // Nothing listens on the discard port of the loopback interface.
  auto sent = std::async(std::launch::async, [] { post_event("sessao_iniciada", Json::object(), "http://127.0.0.1:9"); });
  const bool ended = sent.wait_for(5min) == std::future_status::ready;
  set_diag_sink({});
  ASSERT_TRUE(ended);
  EXPECT_NO_THROW(sent.get());
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace tavro::cloud
