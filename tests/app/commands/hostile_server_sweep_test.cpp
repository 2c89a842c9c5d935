// Every page command, through the headless runner as another process, with every outside
// service (the cloud, the update feed, the model hub, the voice files, and any other address
// through the proxy settings) answered by one hostile loopback server: a body that never ends,
// an endless error body, a gzip bomb, an HTML page with 200, redirects to file:// and ftp://.
// Each command must be answered once, downloads must end, and the runner must stay small:
// whatever is kept of a reply is bounded, whatever the server sends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tavro/commands/command_table.hpp"
#include "tavro/core/json.hpp"
#include "tavro/testing/hostile_server.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::commands {
namespace {

namespace fs = std::filesystem;
using testing::Hostile;
using namespace std::chrono_literals;

// Far above the runner's own size (about 100 MB in the debug build, a few hundred with the
// sanitizers), far below what any kept body used to reach (gigabytes in seconds).
constexpr long kMaxResidentKiB = 1L << 20;

// The downloads that run on after their command answers, each ending with one event whose
// phase is "done" or "error".
const std::map<std::string, std::string> kDownloadEvents = {
    {"download_whisper_model", "model:download"},
    {"tutor_download_voice", "tutor:voice-download"},
    {"tutor_download_model", "tutor:model-download"},
};

std::string plain_value(ArgKind k) {
  switch (k) {
    case ArgKind::Text: return "\"en\"";
    case ArgKind::Bool: return "false";
    case ArgKind::F64: return "0.5";
    case ArgKind::I32:
    case ArgKind::U32:
    case ArgKind::I64: return "1";
    case ArgKind::Region: return "{\"x\":0,\"y\":0,\"w\":1,\"h\":1}";
    default: return "";
  }
}

// Every command with plain arguments, and the network's own commands with arguments that
// take them past their checks to the server.
std::vector<std::pair<std::string, Json>> command_lines(Hostile mode) {
  std::vector<std::pair<std::string, Json>> out;
  for (const auto& spec : command_table()) {
    Json args = Json::object();
    for (const auto& a : spec.args)
      if (auto v = plain_value(a.kind); !is_injected(a.kind) && !v.empty()) args[std::string(a.key)] = Json::parse(v);
    out.emplace_back(std::string(spec.name), std::move(args));
  }
  out.emplace_back("request_login_link", Json{{"email", "ana@example.com"}});
  out.emplace_back("list_mt_models", Json{{"provider", "local"}});
  out.emplace_back("list_mt_models", Json{{"provider", "ollama"}});
  out.emplace_back("download_whisper_model", Json{{"id", "ggml-tiny.bin"}});
  // A 200 body that never ends is written on to the file until a download's own size check
  // stops it; here it is met by every reply that is read whole.
  if (mode == Hostile::Endless)
    std::erase_if(out, [](const auto& line) { return kDownloadEvents.contains(line.first); });
  return out;
}

struct Run {
  std::vector<Json> lines;
  bool timed_out = false;
  int exit_code = -1;
  int signal = 0;
  long max_resident_kib = 0;
  std::string err;
};

// Runs the runner on input, keeping its input open until `done` says every answer it waits
// for has come (or the deadline passes), so downloads running on after their command answer
// are not cut by the runner's end.
template <typename Done>
Run run_runner(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& input, Done done) {
  int in[2], out[2], err[2];
  Run r;
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
#if !defined(__SANITIZE_ADDRESS__)
    // Should a kept body grow again, it ends this process, not the machine's other work.
    const rlimit as{rlim_t{8} << 30, rlim_t{8} << 30};
    ::setrlimit(RLIMIT_AS, &as);
#endif
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE() << "short write";
  const auto until = std::chrono::steady_clock::now() + 3min;
  std::string pending;
  char buf[65536];
  bool input_open = true;
  int open_outputs = 2;
  while (open_outputs > 0) {
    if (input_open && done(r.lines)) {
      ::close(in[1]);
      input_open = false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(std::min<long>(left.count(), 200))) <= 0) continue;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[k].fd);
        (k == 0 ? out[0] : err[0]) = -1;
        --open_outputs;
        continue;
      }
      if (k == 1) {
        if (r.err.size() < (1 << 20)) r.err.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      pending.append(buf, static_cast<std::size_t>(n));
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        auto line = parse_json(std::string_view(pending).substr(0, nl));
        if (line) {
          r.lines.push_back(std::move(*line));
        } else {
          ADD_FAILURE() << "not a JSON line: " << pending.substr(0, std::min<std::size_t>(nl, 300));
        }
        pending.erase(0, nl + 1);
      }
    }
  }
  if (input_open) ::close(in[1]);
  for (int fd : {out[0], err[0]})
    if (fd >= 0) ::close(fd);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.max_resident_kib = usage.ru_maxrss;
  return r;
}

class HostileServerSweep : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileServerSweep, EveryCommandIsAnsweredAndTheRunnerStaysSmall) {
  testing::TempDir root;
  const fs::path home = root.path() / "home", data_home = home / ".local" / "share";
  const fs::path data = data_home / "Tavro" / "models", stubs = root.path() / "bin";
  for (const auto& d : {data, stubs}) fs::create_directories(d);
  std::ofstream(data / "medicao-uso") << "0";
  for (const char* opener : {"xdg-open", "gnome-control-center", "systemsettings", "pavucontrol"}) {
    std::ofstream(stubs / opener) << "#!/bin/sh\nexit 0\n";
    fs::permissions(stubs / opener, fs::perms::owner_all);
  }
  testing::HostileServer srv(GetParam());

  const auto commands = command_lines(GetParam());
  std::string input;
  std::map<std::string, int> downloads;  // event name -> downloads started
  for (std::size_t id = 0; id < commands.size(); ++id) {
    const auto& [cmd, args] = commands[id];
    input += dump_compact(Json{{"cmd", cmd}, {"args", args}, {"window", "settings"}, {"id", id}}) + "\n";
    if (auto d = kDownloadEvents.find(cmd); d != kDownloadEvents.end()) ++downloads[d->second];
  }
  // Every line answered, and every download ended.
  auto done = [&](const std::vector<Json>& lines) {
    std::size_t replies = 0;
    std::map<std::string, int> ended;
    for (const auto& l : lines) {
      if (l.contains("id")) ++replies;
      if (l.contains("event") && l["payload"].is_object()) {
        const auto phase = l["payload"].value("phase", "");
        if (phase == "done" || phase == "error") ++ended[l["event"].get<std::string>()];
      }
    }
    if (replies < commands.size()) return false;
    for (const auto& [event, started] : downloads)
      if (ended[event] < started) return false;
    return true;
  };

  std::map<std::string, std::string> env = {{"HOME", home.string()}, {"PATH", stubs.string() + ":/usr/bin:/bin"}};
  // Any other http address goes to the same server; https ones end at its refusal of CONNECT.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) env[name] = srv.base();
  env["no_proxy"] = env["NO_PROXY"] = "";
  // Any well-formed key will do: no feed this server sends gets as far as a signature.
  const std::string update_key = "RWQBAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJico";
  const auto run = run_runner({TAVRO_COMMAND_RUNNER, "--outside-base", srv.base(), "--update-key", update_key,
                               "--session-token", "session-tok", data_home.string()},
                              env, input, done);

  ASSERT_FALSE(run.timed_out) << "not every command was answered or download ended; stderr:\n"
                              << run.err.substr(0, 3000);
  EXPECT_EQ(run.signal, 0) << run.err.substr(0, 3000);
  EXPECT_EQ(run.exit_code, 0) << run.err.substr(0, 3000);
  for (const char* report : {"AddressSanitizer", "runtime error:", "LeakSanitizer"})
    EXPECT_EQ(run.err.find(report), std::string::npos) << run.err.substr(0, 4000);
  EXPECT_LT(run.max_resident_kib, kMaxResidentKiB);

  std::vector<int> replies(commands.size(), 0);
  for (const auto& l : run.lines) {
    if (!l.contains("id")) continue;
    const auto id = l["id"].get<std::size_t>();
    ASSERT_LT(id, commands.size());
    ++replies[id];
    if (l["ok"] == false) {
      EXPECT_TRUE(l["error"].is_string() && !l["error"].get<std::string>().empty()) << commands[id].first;
    }
  }
  for (std::size_t id = 0; id < commands.size(); ++id) EXPECT_EQ(replies[id], 1) << commands[id].first;
  const auto requests = srv.requests();
  EXPECT_FALSE(requests.empty());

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
