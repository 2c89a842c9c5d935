// The session token and the Gemini key, with known fake values, through every flow that
// touches them on the real keyring: proving and storing the key, translating with each
// provider, the cloud tutor, a refused request, a redirect to another origin, and removal.
// Each secret may appear in one place only: the one header of requests to its own service.
// Not in any log line, not in any file (the keyring's own files are encrypted), not in a
// request's path, query or body, not at the server a redirect points to, not in an error text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tavro/app/gemini_key.hpp"
#include "tavro/app/translators.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/mt/provider_prefs.hpp"
#include "tavro/platform/secret_store.hpp"
#include "tavro/testing/fake_service.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/tutor/cloud_tutor.hpp"

namespace tavro::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kKey = "AIzaFAKE-gemini-audit-7f3c19";
const std::string kToken = "tok-FAKE-session-audit-52e8a0";

// Everything written to stderr (where every log line goes) while it lives.
class CapturedStderr {
 public:
  CapturedStderr() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  ~CapturedStderr() { restore(); }
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  FILE* file_;
  int saved_ = -1;
};

bool holds(std::string_view text, std::string_view secret) { return text.find(secret) != std::string_view::npos; }

// Every request the service saw; the secret must be only in header `allowed`, exactly as sent.
void expect_only_in_header(const testing::FakeService& svc, const std::string& secret, const std::string& allowed,
                           const std::string& allowed_value) {
  for (const auto& r : svc.seen()) {
    SCOPED_TRACE(r.method + " " + r.path);
    EXPECT_FALSE(holds(r.path, secret));
    EXPECT_FALSE(holds(r.query, secret));
    EXPECT_FALSE(holds(r.body, secret));
    for (const auto& [name, value] : r.headers) {
      if (ascii_lower(name) == ascii_lower(allowed)) {
        EXPECT_EQ(value, allowed_value);
      } else {
        EXPECT_FALSE(holds(value, secret)) << name;
      }
    }
  }
}

void expect_no_request_holds(const testing::FakeService& svc, const std::string& secret) {
  for (const auto& r : svc.seen()) {
    EXPECT_FALSE(holds(r.path + r.query + r.body, secret));
    for (const auto& [name, value] : r.headers) EXPECT_FALSE(holds(value, secret)) << name;
  }
}

TEST(SecretsAudit, TokenAndKeyTravelOnlyInTheirOwnHeader) {
  install_secret_store(make_keyring_store());
  testing::ScopedDataDir data;
  testing::FakeService gemini, cloud, elsewhere;
  const std::string models_base = gemini.base() + "/v1beta/models";
  std::vector<std::string> answers;  // every text and error the flows answer
  {
    CapturedStderr log;

    // The key: proved and stored, used, refused, redirected away, removed.
    gemini.reply(200, R"({"candidates":[{"content":{"parts":[{"text":"olá"}]}}]})");
    auto proved = prove_and_store_gemini_key("  " + kKey + "\n", {models_base, 8000ms});
    ASSERT_TRUE(proved) << proved.error();
    ASSERT_EQ(gemini_api_key(), kKey);
    mt::TranslateRequest req{"hello", {}, "en", "pt", std::nullopt};
    TranslatorEndpoints endpoints{cloud.base(), models_base, elsewhere.base()};
    auto translator = make_translator("gemini", mt::mt_model_for("gemini"), endpoints);
    ASSERT_TRUE(translator);
    auto translated = (*translator)->translate(req);
    ASSERT_TRUE(translated) << translated.error().detail;
    gemini.reply(400, R"({"error":{"code":400,"message":"API key not valid","status":"INVALID_ARGUMENT"}})");
    if (auto r = (*translator)->translate(req); !r) answers.push_back(r.error().detail);
    gemini.redirect(302, elsewhere.base() + "/v1beta/models/x:generateContent");
    if (auto r = (*translator)->translate(req); !r) answers.push_back(r.error().detail);
    if (auto r = prove_and_store_gemini_key(kKey, {models_base, 8000ms}); !r) answers.push_back(r.error());

    // The token: stored, used by the cloud translator and the cloud tutor, refused, redirected.
    ASSERT_TRUE(cloud::save_session_token(kToken));
    cloud.reply(200, R"({"text":"olá"})");
    auto cloud_translator = make_translator("tavro-cloud", "", endpoints);
    ASSERT_TRUE(cloud_translator);
    if (auto r = (*cloud_translator)->translate(req); !r) answers.push_back(r.error().detail);
    auto tutor = tutor::cloud_tutor_from_store(cloud.base());
    ASSERT_TRUE(tutor && *tutor);
    tutor::LessonConfig lesson;
    const std::vector<tutor::Turn> turns = {{tutor::TurnRole::Learner, "hola"}};
    if (auto r = (*tutor)->chat(lesson, turns); !r) answers.push_back(r.error().message);
    cloud.reply(401, R"({"error":"expired","message":"Sessão expirada"})");
    if (auto r = (*cloud_translator)->translate(req); !r) answers.push_back(r.error().detail);
    cloud.redirect(307, elsewhere.base() + "/v1/translate");
    if (auto r = (*cloud_translator)->translate(req); !r) answers.push_back(r.error().detail);

    ASSERT_TRUE(remove_gemini_key());
    ASSERT_TRUE(cloud::delete_session_token());
    EXPECT_EQ(gemini_api_key(), std::nullopt);
    EXPECT_EQ(*cloud::load_session_token(), std::nullopt);

    const std::string logged = log.text();
    EXPECT_FALSE(holds(logged, kKey)) << logged;
    EXPECT_FALSE(holds(logged, kToken)) << logged;
  }

  ASSERT_GE(gemini.seen().size(), 4u);
  expect_only_in_header(gemini, kKey, "x-goog-api-key", kKey);
  expect_no_request_holds(gemini, kToken);
  ASSERT_GE(cloud.seen().size(), 3u);
  expect_only_in_header(cloud, kToken, "Authorization", "Bearer " + kToken);
  expect_no_request_holds(cloud, kKey);
  expect_no_request_holds(elsewhere, kKey);
  expect_no_request_holds(elsewhere, kToken);
  for (const auto& a : answers) {
    EXPECT_FALSE(holds(a, kKey)) << a;
    EXPECT_FALSE(holds(a, kToken)) << a;
  }

  // No file holds either in the clear: the data folder, and the whole home the keyring
  // wrapper made (the keyring's files included).
  std::vector<fs::path> roots = {data.root()};
  if (const char* home = std::getenv("HOME")) roots.emplace_back(home);
  std::size_t files = 0;
  for (const auto& root : roots) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      ++files;
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_FALSE(holds(bytes, kKey)) << it->path();
      EXPECT_FALSE(holds(bytes, kToken)) << it->path();
    }
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace tavro::app
