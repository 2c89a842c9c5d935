#include "tavro/core/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro {
namespace {

using namespace std::chrono_literals;

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = srv_.server();
    s.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      last_auth_ = req.get_header_value("Authorization");
      last_ua_ = req.get_header_value("User-Agent");
      last_type_ = req.get_header_value("Content-Type");
      res.set_content(req.body, "application/json");
    });
    s.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("{\"message\":\"nope\"}", "application/json");
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/big"); });
    // Announces 3000 bytes, sends 1000, hangs up.
    s.Get("/short", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(3000, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;
        sink.write(std::string(1000, 's').data(), 1000);
        return true;
      });
    });
    srv_.start();
  }

  testing::LoopbackServer srv_;
  std::string last_auth_, last_ua_, last_type_;
};

TEST_F(HttpTest, JsonPostCarriesBodyBearerAndAgent) {
  HttpClient client(srv_.base());
  Json body = {{"b", 1}, {"a", "ç"}};
  auto req = json_post(client.url("/echo"), body, 5s);
  req.bearer = "tok";
  req.user_agent = "Tavro/test";
  auto r = client.send(req);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"b":1,"a":"ç"})");  // key order kept
  EXPECT_EQ(last_auth_, "Bearer tok");
  EXPECT_EQ(last_ua_, "Tavro/test");
  EXPECT_EQ(last_type_, "application/json");
  EXPECT_EQ(r->header("content-type"), "application/json");
}

TEST(JsonPost, InvalidUtf8InTheBodyIsReplacedNotThrown) {
  const Json body = {{"text", "a\xff\xC3"}, {"ok", true}};
  HttpRequest req;
  ASSERT_NO_THROW(req = json_post("http://127.0.0.1:1/x", body, 5s));
  EXPECT_EQ(req.body, "{\"text\":\"a\uFFFD\uFFFD\",\"ok\":true}");
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.timeout, 5s);
}

TEST_F(HttpTest, StatusesAreAnswersNotErrors) {
  HttpClient client(srv_.base());
  HttpRequest req;
  req.url = client.url("/status/429");
  auto r = client.send(req);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 429);
  EXPECT_FALSE(r->success());
  EXPECT_EQ(r->body, R"({"message":"nope"})");
}

TEST_F(HttpTest, TimeoutAndRefusedConnection) {
  HttpClient client(srv_.base());
  HttpRequest req;
  req.url = client.url("/slow");
  req.timeout = 200ms;
  auto r = client.send(req);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HttpError::Kind::Timeout);

  HttpRequest refused;
  refused.url = "http://127.0.0.1:1/x";
  auto r2 = client.send(refused);
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error().kind, HttpError::Kind::Connect);
  EXPECT_FALSE(r2.error().message.empty());
}

TEST_F(HttpTest, DownloadStreamsToFileWithProgressAndFollowsRedirects) {
  testing::TempDir tmp;
  HttpClient client(srv_.base());
  HttpRequest req;
  req.url = client.url("/redirect");
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
  auto r = client.download(req, tmp.path() / "f.part", [&](std::uint64_t done, std::optional<std::uint64_t> t) {
    last = done;
    total = t;
    return true;
  });
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->bytes, 1u << 20);
  EXPECT_EQ(last, 1u << 20);
  EXPECT_EQ(total, 1u << 20);
  EXPECT_EQ(std::filesystem::file_size(tmp.path() / "f.part"), 1u << 20);
}

TEST_F(HttpTest, DownloadCancelAndErrorStatus) {
  testing::TempDir tmp;
  HttpClient client(srv_.base());
  HttpRequest req;
  req.url = client.url("/big");
  auto r = client.download(req, tmp.path() / "c", [](std::uint64_t done, auto) { return done == 0; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HttpError::Kind::Cancelled);

  req.url = client.url("/status/404");
  auto r2 = client.download(req, tmp.path() / "d", nullptr);
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(r2->status, 404);
  EXPECT_EQ(std::filesystem::file_size(tmp.path() / "d"), 0u);
  EXPECT_EQ(r2->error_body, R"({"message":"nope"})");
}

TEST_F(HttpTest, DownloadCutShortIsIncompleteWithItsCounts) {
  testing::TempDir tmp;
  HttpClient client(srv_.base());
  HttpRequest req;
  req.url = client.url("/short");
  auto r = client.download(req, tmp.path() / "s", nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HttpError::Kind::Incomplete);
  EXPECT_EQ(r.error().received, 1000u);
  EXPECT_EQ(r.error().expected, 3000u);
}

TEST(HttpReason, StandardPhrases) {
  EXPECT_EQ(status_with_reason(404), "404 Not Found");
  EXPECT_EQ(status_with_reason(429), "429 Too Many Requests");
  EXPECT_EQ(status_with_reason(503), "503 Service Unavailable");
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace tavro
