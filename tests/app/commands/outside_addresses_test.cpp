// Every page command through the headless runner with --outside-base at a loopback stand-in,
// signed in, with usage events on: every request the program makes reaches the stand-in, and
// a recording proxy, where every other address would go, hears nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "plain_values.hpp"
#include "runner_home.hpp"
#include "tavro/commands/command_table.hpp"
#include "tavro/core/json.hpp"
#include "tavro/testing/child_process.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/proxy_recorder.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::commands {
namespace {

// Answers every request 404 and keeps "METHOD path" of each.
class RecordingStandIn {
 public:
  RecordingStandIn() {
    auto note = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      seen_.insert(req.method + " " + req.path);
      res.status = 404;
    };
    server_.server().Get(".*", note);
    server_.server().Post(".*", note);
    server_.start();
  }
  std::string base() const { return server_.base(); }
  std::set<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  testing::LoopbackServer server_;
  mutable std::mutex mutex_;
  std::set<std::string> seen_;
};

TEST(OutsideAddresses, EveryCommandReachesOnlyTheAddressesInUse) {
  testing::TempDir root;
  testing::RunnerHome user(root.path(), true);
  ASSERT_TRUE(user.history);
  user.history.reset();

  // The commands that reach outside with arguments that take them past their checks (the
  // history's summary and answer before anything signs out), then every command with plain
  // arguments.
  std::vector<Json> lines = {
      Json{{"cmd", "history_summarize"}, {"args", {{"sessionId", 1}}}},
      Json{{"cmd", "history_ask"}, {"args", {{"sessionId", 1}, {"question", "e?"}}}},
      Json{{"cmd", "start_pipeline"}, {"args", Json::object()}},
      Json{{"cmd", "tutor_start_lesson"},
           {"args", {{"moodId", "warm"}, {"themeId", "ordering_food"}, {"mode", "text"}, {"level", "B1"},
                     {"l1", "pt-BR"}, {"provider", "cloud"}}}},
      Json{{"cmd", "set_gemini_key"}, {"args", {{"key", "AIza-test"}}}},
      Json{{"cmd", "request_login_link"}, {"args", {{"email", "ana@example.com"}}}},
      Json{{"cmd", "download_whisper_model"}, {"args", {{"id", "ggml-tiny.bin"}}}},
      Json{{"cmd", "list_mt_models"}, {"args", {{"provider", "local"}}}},
  };
  for (const auto& spec : command_table()) {
    Json args = Json::object();
    for (const auto& a : spec.args)
      if (auto v = valid_value(a.kind); !is_injected(a.kind) && !v.empty()) args[std::string(a.key)] = Json::parse(v);
    lines.push_back(Json{{"cmd", std::string(spec.name)}, {"args", std::move(args)}});
  }
  std::string input;
  for (std::size_t id = 0; id < lines.size(); ++id) {
    lines[id]["id"] = id;
    lines[id]["window"] = "settings";
    input += dump_compact(lines[id]) + "\n";
  }

  RecordingStandIn stand_in;
  testing::ProxyRecorder proxy;
  // What each command that reaches outside asks for (the method and the path's start): each
  // must have arrived before the input ends, as the usage events go out on threads of their own.
  const std::vector<std::string> expected = {
      "POST /v1/summarize", "POST /v1/ask", "POST /v1/event", "POST /v1/tutor", "POST /v1/auth/request",
      "GET /feed",          "GET /ggml-tiny.bin", "GET /config.json", "POST /v1beta/models/",
  };
  auto missing = [&] {
    const auto seen = stand_in.seen();
    std::vector<std::string> out;
    for (const auto& e : expected)
      if (std::none_of(seen.begin(), seen.end(), [&](const std::string& s) { return s.starts_with(e); })) out.push_back(e);
    return out;
  };
  testing::ChildOptions opt;
  // Any well-formed key will do: the feed is never found.
  const std::string update_key = "RWQBAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJico";
  opt.argv = {TAVRO_COMMAND_RUNNER, "--outside-base", stand_in.base(), "--update-key", update_key,
              "--session-token", "session-tok", user.data_home.string()};
  opt.env = proxy.env();
  opt.env.merge(user.env());
  // The stand-in is reached directly; any other address goes to the recorder.
  opt.env["no_proxy"] = opt.env["NO_PROXY"] = "127.0.0.1";
  opt.deadline = std::chrono::minutes(10);  // a guard against a hang
  opt.close_input_when = [&](const std::string& out) {
    // Once anything went elsewhere, waiting for the rest tells nothing more.
    std::size_t answered = 0;
    for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
      auto l = parse_json(std::string_view(out).substr(at, nl - at));
      if (l && l->contains("ok") && l->contains("id")) ++answered;
    }
    return answered >= lines.size() && (missing().empty() || !proxy.heads().empty());
  };
  const auto run = testing::run_child(opt, input);
  for (const auto& head : proxy.heads()) ADD_FAILURE() << "went elsewhere: " << head.substr(0, head.find('\r'));
  for (const auto& e : missing()) ADD_FAILURE() << "never reached the stand-in: " << e;
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << run.err.substr(0, 3000);
}

}  // namespace
}  // namespace tavro::commands
