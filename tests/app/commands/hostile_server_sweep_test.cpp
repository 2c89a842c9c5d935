// Every page command, through the headless runner as another process, with every outside
// service (the cloud, the update feed, the model hub, the voice files, and any other address
// through the proxy settings) answered by one hostile loopback server: a body that never ends,
// an endless error body, a gzip bomb, an HTML page with 200, redirects to file:// and ftp://.
// Each command must be answered once, downloads must end, and the runner must stay small:
// whatever is kept of a reply is bounded, whatever the server sends.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "plain_values.hpp"
#include "runner_home.hpp"
#include "tavro/commands/command_table.hpp"
#include "tavro/core/json.hpp"
#include "tavro/store/history_store.hpp"
#include "tavro/store/writes.hpp"
#include "tavro/testing/child_process.hpp"
#include "tavro/testing/hostile_server.hpp"
#include "tavro/testing/sanitizers.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::commands {
namespace {

namespace fs = std::filesystem;
using testing::Hostile;
using namespace std::chrono_literals;

// Far above the runner's own size (about 60 MB in the debug build, a few hundred with the
// sanitizers), far below what any kept body used to reach (gigabytes in seconds).
constexpr long kMaxResidentKiB = 1L << 20;

// The downloads that run on after their command answers, each ending with one event whose
// phase is "done" or "error".
const std::map<std::string, std::string> kDownloadEvents = {
    {"download_whisper_model", "model:download"},
    {"tutor_download_voice", "tutor:voice-download"},
    {"tutor_download_model", "tutor:model-download"},
};

// Every command with plain arguments, and the network's own commands with arguments that
// take them past their checks to the server.
std::vector<std::pair<std::string, Json>> command_lines(Hostile mode) {
  std::vector<std::pair<std::string, Json>> out;
  for (const auto& spec : command_table()) {
    Json args = Json::object();
    for (const auto& a : spec.args)
      if (auto v = valid_value(a.kind); !is_injected(a.kind) && !v.empty()) args[std::string(a.key)] = Json::parse(v);
    out.emplace_back(std::string(spec.name), std::move(args));
  }
  out.emplace_back("request_login_link", Json{{"email", "ana@example.com"}});
  out.emplace_back("list_mt_models", Json{{"provider", "local"}});
  out.emplace_back("list_mt_models", Json{{"provider", "ollama"}});
  out.emplace_back("download_whisper_model", Json{{"id", "ggml-tiny.bin"}});
  // The teacher model's endless body is cut only at the bound of every download, gigabytes on;
  // that bound is tested on its own with a small one. The Whisper model's (its catalogue size
  // and a quarter) and the voice files' bounds are small and stay.
  if (mode == Hostile::Endless)
    std::erase_if(out, [](const auto& line) { return line.first == "tutor_download_model"; });
  return out;
}

class HostileServerSweep : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileServerSweep, EveryCommandIsAnsweredAndTheRunnerStaysSmall) {
  testing::TempDir root;
  testing::RunnerHome user(root.path(), false);
  ASSERT_TRUE(user.history);
  // The sweep's clears leave the session in place, whichever runs first.
  user.history->locked([](sqlite3* db) {
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER keep_session BEFORE DELETE ON sessions WHEN old.id = 1 "
                           "BEGIN SELECT RAISE(IGNORE); END;"
                           "CREATE TRIGGER keep_captures BEFORE DELETE ON captures WHEN old.session_id = 1 "
                           "BEGIN SELECT RAISE(IGNORE); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  });
  user.history.reset();
  testing::HostileServer srv(GetParam());

  const auto commands = command_lines(GetParam());
  std::string input;
  std::map<std::string, int> downloads;  // event name -> downloads started
  for (std::size_t id = 0; id < commands.size(); ++id) {
    const auto& [cmd, args] = commands[id];
    input += dump_compact(Json{{"cmd", cmd}, {"args", args}, {"window", "settings"}, {"id", id}}) + "\n";
    if (auto d = kDownloadEvents.find(cmd); d != kDownloadEvents.end()) ++downloads[d->second];
  }
  // Every line answered, and every download ended. Asked again at every read of the output, so
  // it reads each line once: parsing all of a large output each time kept the runner waiting
  // to write for minutes under the sanitizers.
  std::size_t scanned = 0, answered = 0;
  std::map<std::string, int> ended;
  auto done = [&](const std::string& out) {
    for (std::size_t at = scanned, nl; (nl = out.find('\n', at)) != std::string::npos; at = scanned = nl + 1) {
      auto l = parse_json(std::string_view(out).substr(at, nl - at));
      if (!l) continue;
      if (l->contains("id")) ++answered;
      if (l->contains("event") && (*l)["payload"].is_object()) {
        const auto phase = (*l)["payload"].value("phase", "");
        if (phase == "done" || phase == "error") ++ended[(*l)["event"].get<std::string>()];
      }
    }
    if (answered < commands.size()) return false;
    for (const auto& [event, started] : downloads)
      if (ended[event] < started) return false;
    return true;
  };

  testing::ChildOptions opt;
  // Any well-formed key will do: no feed this server sends gets as far as a signature.
  const std::string update_key = "RWQBAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJico";
  opt.argv = {TAVRO_COMMAND_RUNNER, "--outside-base", srv.base(), "--update-key", update_key,
              "--session-token", "session-tok", user.data_home.string()};
  opt.env = user.env();
  // Any other http address goes to the same server; https ones end at its refusal of CONNECT.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) opt.env[name] = srv.base();
  opt.env["no_proxy"] = opt.env["NO_PROXY"] = "";
  // A guard against a hang, not a time the work must fit: under the sanitizers on a crowded
  // machine the endless bodies alone take minutes to read to their bounds.
  opt.deadline = std::chrono::minutes(15);
  opt.close_input_when = done;
#if !TAVRO_UNDER_ASAN
  // Should a kept body grow again, it ends the runner, not the machine's other work.
  opt.address_space_limit = rlim_t{8} << 30;
#endif
  const auto run = testing::run_child(opt, input);

  ASSERT_FALSE(run.timed_out) << "not every command was answered or download ended; stderr:\n"
                              << run.err.substr(0, 3000);
  EXPECT_EQ(run.signal, 0) << run.err.substr(0, 3000);
  EXPECT_EQ(run.exit_code, 0) << run.err.substr(0, 3000);
  for (const char* report : {"AddressSanitizer", "runtime error:", "LeakSanitizer"})
    EXPECT_EQ(run.err.find(report), std::string::npos) << run.err.substr(0, 4000);
  EXPECT_LT(run.max_resident_kib, kMaxResidentKiB);

  std::vector<int> replies(commands.size(), 0);
  for (std::size_t at = 0, nl; (nl = run.out.find('\n', at)) != std::string::npos; at = nl + 1) {
    auto l = parse_json(std::string_view(run.out).substr(at, nl - at));
    ASSERT_TRUE(l.ok()) << run.out.substr(at, std::min<std::size_t>(nl - at, 300));
    if (!l->contains("id")) continue;
    const auto id = (*l)["id"].get<std::size_t>();
    ASSERT_LT(id, commands.size());
    ++replies[id];
    if ((*l)["ok"] == false) {
      EXPECT_TRUE((*l)["error"].is_string() && !(*l)["error"].get<std::string>().empty()) << commands[id].first;
    }
  }
  for (std::size_t id = 0; id < commands.size(); ++id) EXPECT_EQ(replies[id], 1) << commands[id].first;

  // The history's summary and answer on their own (the lines above sign out at some point,
  // which may come first): like every cloud command they go to the address in force.
  const std::string cloud_history =
      dump_compact(Json{{"cmd", "history_summarize"}, {"args", {{"sessionId", 1}}}, {"id", 0}}) + "\n" +
      dump_compact(Json{{"cmd", "history_ask"}, {"args", {{"sessionId", 1}, {"question", "e?"}}}, {"id", 1}}) + "\n";
  opt.close_input_when = [](const std::string& out) { return std::count(out.begin(), out.end(), '\n') >= 2; };
  const auto asked = testing::run_child(opt, cloud_history);
  ASSERT_FALSE(asked.timed_out) << asked.err.substr(0, 3000);
  EXPECT_EQ(asked.exit_code, 0) << asked.err.substr(0, 3000);

  const auto requests = srv.requests();
  EXPECT_FALSE(requests.empty());
  for (const char* path : {"/v1/summarize", "/v1/ask"}) {
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [&](const std::string& r) { return r.starts_with("POST ") && r.ends_with(path); }))
        << path;
  }

  std::cout << "[ hostile  ] " << testing::hostile_name(GetParam()) << ": " << commands.size() << " commands, peak "
            << run.max_resident_kib / 1024 << " MiB resident, " << requests.size() << " requests answered:";
  for (const auto& r : requests) std::cout << " " << r.substr(0, 80);
  std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Answers, HostileServerSweep, ::testing::ValuesIn(testing::all_hostile()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::string(testing::hostile_name(info.param)))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

}  // namespace
}  // namespace tavro::commands
