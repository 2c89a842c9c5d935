/*
 * Runs HttpClient against servers on this machine and checks how each exchange is reported. A
 * result is either an answer, whatever its status, or an HttpError whose kind says why there is
 * none; send gives the body in memory and download writes it to a file. HttpTest supplies
 * well-behaved, slow and broken routes, while the HttpHostile tests use a HostileServer or
 * addresses that must be refused. Together they pin down the limits on time, size, speed, headers
 * and redirects.
 */
#include "tavro/core/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "tavro/testing/hostile_server.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro {
namespace {

using namespace std::chrono_literals;

// Fixture with a fresh server for each test. The /echo handler stores the headers it saw in the
// last_ members before it replies, so a test reads them only after send has returned. Tests that
// need more routes add them to srv_ themselves.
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
    // Sleeps 1500 ms before answering, well past the 200 ms limit the time-out test sets.
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // 1 MiB is below the 4 MiB limit on replies read into memory, so this body can be fetched by
      // send as well as by download.
      res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/big"); });
    // Announces 3000 bytes, sends 1000, hangs up.
    s.Get("/short", [](const httplib::Request&, httplib::Response& res) {
      // httplib calls the provider again with the offset reached so far. The first call sends 1000
      // bytes; the second has offset 1000 and returns false, which ends the reply early.
      res.set_content_provider(3000, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;
        sink.write(std::string(1000, 's').data(), 1000);
        return true;
      });
    });
    // A byte every 50 ms of 400 announced: never still, far below any useful speed.
    s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      // At 50 ms a byte this is at most 20 bytes per second, so the whole body would need about 20
      // seconds.
      res.set_content_provider(400, "application/octet-stream", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(50ms);
        return sink.write("t", 1);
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
  // httplib names this header Content-Type; asking in lower case shows that the lookup ignores
  // case.
  EXPECT_EQ(r->header("content-type"), "application/json");
}

TEST(JsonPost, InvalidUtf8InTheBodyIsReplacedNotThrown) {
  // Neither byte is valid here: 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte sequence
  // that nothing completes. Each becomes its own U+FFFD. The request is only built, not sent, so
  // the address does not matter.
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
  // Callers have to test both: ok() says that an answer came, success() that its status was a good
  // one.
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
  // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
  // fails. The kind is fixed by the test, the text only has to be present.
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
  // The callback's return value decides whether the transfer goes on. The last call must report 1
  // MiB done of 1 MiB, the size of the redirect's target, so the redirect reply itself adds
  // nothing to the counts.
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
  // Returns true while no byte has arrived and false at the first report of data, so the cancel
  // falls in the middle of the body.
  auto r = client.download(req, tmp.path() / "c", [](std::uint64_t done, auto) { return done == 0; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HttpError::Kind::Cancelled);

  req.url = client.url("/status/404");
  // Passing nullptr means no progress callback. The 404 is still an answer: its body goes to
  // error_body and the file stays empty, so an error text cannot be mistaken for the content asked
  // for.
  auto r2 = client.download(req, tmp.path() / "d", nullptr);
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(r2->status, 404);
  EXPECT_EQ(std::filesystem::file_size(tmp.path() / "d"), 0u);
  EXPECT_EQ(r2->error_body, R"({"message":"nope"})");
}

// No caller's value can add a header line: a value holding a control character (the tab
// aside) refuses the whole request before anything is sent, and the error never shows it.
TEST_F(HttpTest, HeaderValuesWithControlCharactersRefuseTheRequest) {
  HttpClient client(srv_.base());
  struct Case {
    const char* what;
    std::function<void(HttpRequest&)> spoil;
    const char* header;
  };
  // Sent as it is, "tok\r\nX-Evil: 1" would end the Authorization line after tok and start a
  // second header. The rows cover explicit headers as well as the bearer and user_agent fields,
  // which become headers of their own.
  const Case cases[] = {
      {"key with CR LF", [](HttpRequest& r) { r.headers.emplace_back("x-goog-api-key", "k\r\nX-Evil: 1"); }, "x-goog-api-key"},
      {"bare LF", [](HttpRequest& r) { r.headers.emplace_back("X-A", "a\nb"); }, "X-A"},
      {"NUL", [](HttpRequest& r) { r.headers.emplace_back("X-A", std::string("a\0b", 3)); }, "X-A"},
      {"DEL", [](HttpRequest& r) { r.headers.emplace_back("X-A", "a\x7f"); }, "X-A"},
      {"token with CR LF", [](HttpRequest& r) { r.bearer = "tok\r\nX-Evil: 1"; }, "Authorization"},
      {"agent with LF", [](HttpRequest& r) { r.user_agent = "Tavro\nX-Evil: 1"; }, "User-Agent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A marker that /echo would overwrite, even with an empty string when no Authorization header
    // came.
    last_auth_ = "untouched";
    auto req = json_post(client.url("/echo"), Json::object(), 5s);
    c.spoil(req);
    auto r = client.send(req);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, std::string("header `") + c.header + "` holds a control character");
    EXPECT_EQ(r.error().message.find("Evil"), std::string::npos);
    EXPECT_EQ(last_auth_, "untouched");  // nothing reached the server
  }
  // The tab is the one control character let through, and it must arrive unchanged.
  auto req = json_post(client.url("/echo"), Json::object(), 5s);
  req.bearer = "a\tb";
  ASSERT_TRUE(client.send(req).ok());
  EXPECT_EQ(last_auth_, "Bearer a\tb");
}

// A request carrying a secret (a key header it declares, or a bearer) follows redirects only
// on its own origin; one pointing elsewhere is answered as it stands. Other requests follow.
TEST_F(HttpTest, SecretsDoNotFollowRedirectsToAnotherOrigin) {
  // A second server on its own port: a different port already makes a different origin, even on
  // the same host.
  testing::LoopbackServer other;
  // Incremented on the server's thread and read by the test, hence atomic.
  std::atomic<int> other_hits{0};
  std::string other_key;
  other.server().Post("/catch", [&](const httplib::Request& req, httplib::Response& res) {
    ++other_hits;
    other_key = req.get_header_value("x-goog-api-key");
    res.set_content("{}", "application/json");
  });
  other.start();
  srv_.server().Post("/away", [&](const httplib::Request&, httplib::Response& res) {
    // 307 keeps the method and the body, so a client that followed it would repeat the POST at
    // /catch, key included.
    res.status = 307;
    res.set_header("Location", other.base() + "/catch");
  });
  srv_.server().Post("/here", [](const httplib::Request&, httplib::Response& res) {
    // 308 also keeps method and body; the body echoed by /echo proves both. The relative Location
    // stays on the same origin.
    res.status = 308;
    res.set_header("Location", "/echo");
  });
  srv_.server().Post("/seeother", [](const httplib::Request&, httplib::Response& res) {
    // 303 turns the POST into a GET. /big is registered for GET only, so its 1 MiB body shows that
    // the method changed.
    res.status = 303;
    res.set_header("Location", "/big");
  });
  HttpClient client(srv_.base());
  auto post = [&](const char* path, bool key, bool bearer) {
    auto req = json_post(client.url(path), Json{{"a", 1}}, 5s);
    if (key) {
      req.headers.emplace_back("x-goog-api-key", "secret-key");
      // A key in a free-form header has to be declared by the caller. The bearer case below leaves
      // this flag alone and must be protected all the same.
      req.carries_secret = true;
    }
    if (bearer) req.bearer = "tok";
    return client.send(req);
  };

  for (auto [key, bearer] : {std::pair{true, false}, std::pair{false, true}}) {
    SCOPED_TRACE(key ? "key" : "bearer");
    auto r = post("/away", key, bearer);
    ASSERT_TRUE(r.ok()) << r.error().message;
    // The redirect comes back as the final answer, not as an error, so the caller sees the 307
    // itself.
    EXPECT_EQ(r->status, 307);
    EXPECT_EQ(other_hits, 0);
    // Redirects within the origin are still followed, with the method a redirect keeps.
    auto same = post("/here", key, bearer);
    ASSERT_TRUE(same.ok()) << same.error().message;
    EXPECT_EQ(same->status, 200);
    EXPECT_EQ(same->body, R"({"a":1})");
    auto get = post("/seeother", key, bearer);
    ASSERT_TRUE(get.ok()) << get.error().message;
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body.size(), 1u << 20);
  }

  // Without a secret the same redirect is followed across origins, which also shows that /catch
  // was reachable and that the zero hits above came from the client holding back.
  auto plain = post("/away", false, false);
  ASSERT_TRUE(plain.ok()) << plain.error().message;
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(other_hits, 1);
  EXPECT_EQ(other_key, "");
}

// Each byte resets a stall limit, so only the speed over a window ends a body that trickles,
// read whole or downloaded, with a text saying so.
TEST_F(HttpTest, ABodyThatTricklesEndsAtTheMinimumSpeed) {
  testing::TempDir tmp;
  HttpRequest req;
  req.url = srv_.base() + "/trickle";
  // With zero here, the end has to come from the speed rule: bytes 50 ms apart stay far inside the
  // 1 s stall limit, yet 20 bytes per second is below the 100 required.
  req.timeout = 0ms;
  req.stall_timeout = 1s;
  req.min_speed_bytes = 100;
  req.min_speed_window = 1s;
  HttpClient client;
  for (bool download : {false, true}) {
    SCOPED_TRACE(download ? "download" : "send");
    HttpError error;
    if (download) {
      auto r = client.download(req, tmp.path() / "file", nullptr);
      ASSERT_FALSE(r.ok()) << r->bytes << " bytes";
      error = r.error();
    } else {
      auto r = client.send(req);
      ASSERT_FALSE(r.ok()) << r->body.size() << " bytes";
      error = r.error();
    }
    EXPECT_EQ(error.kind, HttpError::Kind::Timeout);
    EXPECT_EQ(error.message, "slower than 100 bytes/s for 1 s");
    // The status line had arrived before the body slowed down, so the error still carries it.
    EXPECT_EQ(error.status, 200);
  }
}

TEST_F(HttpTest, DownloadCutShortIsIncompleteWithItsCounts) {
  testing::TempDir tmp;
  HttpClient client(srv_.base());
  HttpRequest req;
  req.url = client.url("/short");
  auto r = client.download(req, tmp.path() / "s", nullptr);
  ASSERT_FALSE(r.ok());
  // Ending before the announced length is a kind of its own, with both counts, so a caller can
  // tell a cut body from a refused connection.
  EXPECT_EQ(r.error().kind, HttpError::Kind::Incomplete);
  EXPECT_EQ(r.error().received, 1000u);
  EXPECT_EQ(r.error().expected, 3000u);
}

// What a hostile server sends is bounded in memory, on the disk and in time: a reply read
// whole stops at its limit (counted decoded), a download's error body at its first KiB, and
// no address or redirect leaves http and https.
TEST(HttpHostile, RepliesAndDownloadsStayBounded) {
  using testing::Hostile;
  // One row gives the expected outcome of send and of download for one server mode. An empty error
  // means an answer with the status beside it; where an error is set, the status is not looked at.
  // The download fields of Endless are not used, as the loop skips that half.
  struct Case {
    Hostile mode;
    std::optional<HttpError::Kind> send_error;  // none: answered with send_status
    int send_status;
    std::optional<HttpError::Kind> download_error;
    int download_status;
  };
  const Case cases[] = {
      {Hostile::Endless, HttpError::Kind::TooLarge, 0, std::nullopt, 0},
      {Hostile::EndlessError, std::nullopt, 404, std::nullopt, 404},
      {Hostile::GzipBomb, HttpError::Kind::TooLarge, 0, std::nullopt, 200},
      {Hostile::Html, std::nullopt, 200, std::nullopt, 200},
      {Hostile::RedirectToFile, HttpError::Kind::Other, 0, HttpError::Kind::Other, 0},
      {Hostile::RedirectToFtp, HttpError::Kind::Other, 0, HttpError::Kind::Other, 0},
  };
  testing::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::hostile_name(c.mode));
    testing::HostileServer srv(c.mode);
    HttpClient client;
    HttpRequest req;
    req.url = srv.base() + "/feed.json";
    // Each ends by its own bound or answer, never by the time-out (its kind would say so).
    req.timeout = 5min;
    auto r = client.send(req);
    if (c.send_error) {
      ASSERT_FALSE(r.ok()) << r->status << " with " << r->body.size() << " bytes";
      EXPECT_EQ(r.error().kind, *c.send_error) << r.error().message;
      if (c.send_error == HttpError::Kind::TooLarge) {
        EXPECT_EQ(r.error().message, "reply larger than 4 MiB");
      }
    } else {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(r->status, c.send_status);
      // An endless error page is cut at the limit and still returned with its 404, whereas an
      // endless page with a good status is refused as TooLarge.
      if (c.mode == Hostile::EndlessError) {
        EXPECT_EQ(r->body.size(), kMaxReplyBytes);
      }
    }

    if (c.mode == Hostile::Endless) continue;  // a body that never ends is the download's stall or size check
    const auto file = tmp.path() / "download";
    auto d = client.download(req, file, nullptr);
    // Counts contacts on the ftp side, so a redirect that was tried and then failed would show up
    // too.
    EXPECT_EQ(srv.ftp_knocks(), 0) << "a redirect left http and https";
    if (c.download_error) {
      ASSERT_FALSE(d.ok());
      EXPECT_EQ(d.error().kind, *c.download_error) << d.error().message;
    } else {
      ASSERT_TRUE(d.ok()) << d.error().message;
      EXPECT_EQ(d->status, c.download_status);
      // An endless 404 must leave exactly the first kMaxErrorBodyBytes in error_body and nothing
      // in the file.
      if (c.download_status == 404) {
        EXPECT_EQ(d->error_body, std::string(kMaxErrorBodyBytes, 'x'));
        EXPECT_EQ(std::filesystem::file_size(file), 0u);
      }
      // The bomb lands as sent, never decoded onto the disk.
      if (c.mode == Hostile::GzipBomb) {
        EXPECT_LT(std::filesystem::file_size(file), 2'000'000u);
      }
    }
  }
}

// A request for a local file or another protocol is refused before anything is read.
TEST(HttpHostile, OnlyHttpAndHttpsAddressesAreRequested) {
  testing::TempDir tmp;
  const auto beside = tmp.path() / "beside";
  HttpClient client;
  // The loopback addresses use port 1, so even an attempted connection would stay on this machine.
  // The kind must be Other, which separates a refused scheme from a failed connection (Connect).
  for (const char* url : {"file:///dev/zero", "file:///etc/passwd", "ftp://127.0.0.1:1/x", "gopher://127.0.0.1:1/"}) {
    SCOPED_TRACE(url);
    HttpRequest req;
    req.url = url;
    auto r = client.send(req);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, HttpError::Kind::Other) << r.error().message;
    auto d = client.download(req, beside, nullptr);
    ASSERT_FALSE(d.ok());
    // file_size throws when the file is missing, so this asks for a file that exists and is empty.
    EXPECT_EQ(std::filesystem::file_size(beside), 0u);
  }
}

TEST(HttpReason, StandardPhrases) {
  EXPECT_EQ(status_with_reason(404), "404 Not Found");
  EXPECT_EQ(status_with_reason(429), "429 Too Many Requests");
  EXPECT_EQ(status_with_reason(503), "503 Service Unavailable");
  // A code without a standard phrase still gives a usable text, with the number kept in front.
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace tavro
