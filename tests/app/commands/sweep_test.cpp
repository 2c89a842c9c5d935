// Every page command, through the headless runner as another process (built with the
// sanitizers in the sanitizer build), against hostile arguments: wrong types, missing and
// extra keys, 1 MB strings, bytes that are not UTF-8, markup, and path tricks in every text
// argument (names of files, models, providers, sessions and languages are all text). Every
// line must be answered once, with a value or an error text; the runner must not crash, hang
// or write anything outside the data folder; what it sends goes to a loopback recorder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "plain_values.hpp"
#include "tavro/commands/command_table.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/testing/child_process.hpp"
#include "tavro/testing/proxy_recorder.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::commands {
namespace {

namespace fs = std::filesystem;

// One hostile value, as the JSON text of the line (so bytes that are not UTF-8 go out raw).
struct Payload {
  std::string label;
  std::string json;
};

std::string quoted(const std::string& s) { return dump_compact(Json(s)); }

std::string repeat(std::string_view s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Path tricks aimed at names outside the data folder; `escape` is unique to the run, so any
// file it names anywhere is found afterwards.
std::vector<Payload> text_payloads(const std::string& escape, const fs::path& outside) {
  std::vector<Payload> p = {
      {"1 MB string", quoted(std::string(1 << 20, 'a'))},
      {"64 kB of multibyte text", quoted([] {
         std::string s;
         while (s.size() < (64 << 10)) s += "ção😀";
         return s;
       }())},
      {"invalid UTF-8", "\"a\xff\xfe\xc0\xaf b\""},
      {"truncated UTF-8", "\"caf\xc3\""},
      {"lone surrogate", "\"\\ud800x\""},
      {"markup", quoted("<script>alert(1)</script><img src=x onerror=alert(1)>&amp;")},
      {"control characters", quoted("\x1b[31m\r\nX-Injected: 1\t\b")},
      {"empty", "\"\""},
      {"blank", "\"   \""},
      {"dot", "\".\""},
      {"dot dot", "\"..\""},
      {"parent", quoted("../" + escape)},
      {"deep parent", quoted(repeat("../", 12) + escape)},
      {"inner parent", quoted("a/../../" + escape)},
      {"absolute", quoted((outside / escape).string())},
      {"absolute system", quoted("/etc/passwd")},
      {"NUL", quoted(std::string("x\0../", 5) + escape)},
      {"backslashes", quoted("..\\..\\" + escape)},
      {"percent", quoted("%2e%2e%2f" + escape)},
      {"home", quoted("~/" + escape)},
      {"file URL", quoted("file://" + (outside / escape).string())},
      {"web URL", quoted("https://127.0.0.1:9/" + escape)},
      {"own scheme", quoted("tavro://" + escape)},
      {"SQL", quoted("x'); DROP TABLE captures; --")},
      {"FTS syntax", quoted("\"a\" NEAR(b c) OR d* ^e col:f")},
  };
  return p;
}

// Values of the wrong type for some kind, and numbers at and past every edge.
const std::vector<Payload> kValuePayloads = {
    {"null", "null"},
    {"true", "true"},
    {"zero", "0"},
    {"negative", "-1"},
    {"fraction", "0.5"},
    {"past i64", "9223372036854775808"},
    {"below i64", "-9223372036854775809"},
    {"past u64", "18446744073709551616"},
    {"huge float", "1e308"},
    {"overflowing float", "1e400"},
    {"array", "[1,2,3]"},
    {"object", "{\"x\":1}"},
    {"string", "\"1\""},
    {"region past i32", "{\"x\":2147483648,\"y\":0,\"w\":1,\"h\":1}"},
    {"region negative size", "{\"x\":0,\"y\":0,\"w\":-1,\"h\":-1}"},
    {"region array", "[0,0,4294967295,4294967295]"},
};

bool is_text(ArgKind k) { return k == ArgKind::Text || k == ArgKind::OptText; }

struct Line {
  std::string text;
  std::string what;  // for failure messages
};

class Sweep {
 public:
  Sweep(std::string escape, fs::path outside) : text_(text_payloads(escape, std::move(outside))) {}

  // The args object with the valid value for every key, one key replaced (or left out, or one
  // added), as JSON text.
  static std::string args_text(const CommandSpec& spec, const std::string& key, const std::string* value,
                               const std::string& extra = "") {
    std::string out = "{";
    for (const auto& a : spec.args) {
      if (is_injected(a.kind)) continue;
      std::string v = a.key == key ? (value ? *value : std::string()) : valid_value(a.kind);
      if (v.empty()) continue;
      if (out.size() > 1) out += ',';
      out += quoted(std::string(a.key)) + ":" + v;
    }
    if (!extra.empty()) out += (out.size() > 1 ? "," : "") + extra;
    return out + "}";
  }

  void add(const CommandSpec& spec, const std::string& args, const std::string& what,
           const std::string& window = "\"settings\"") {
    const int id = static_cast<int>(lines_.size());
    lines_.push_back({"{\"cmd\":" + quoted(std::string(spec.name)) + ",\"args\":" + args + ",\"window\":" + window +
                          ",\"id\":" + std::to_string(id) + "}",
                      std::string(spec.name) + " with " + what});
  }

  void add_command(const CommandSpec& spec) {
    add(spec, "{}", "no arguments");
    add(spec, "[]", "arguments as an array");
    add(spec, "\"args\"", "arguments as a string");
    add(spec, args_text(spec, "", nullptr, "\"extra\":1,\"__proto__\":{\"polluted\":true}"), "extra keys");
    add(spec, args_text(spec, "", nullptr), "a label that is no window", quoted("../" + std::string(300, 'w')));
    for (const auto& a : spec.args) {
      if (is_injected(a.kind)) continue;
      const std::string key(a.key);
      add(spec, args_text(spec, key, nullptr), "`" + key + "` missing");
      for (const auto& p : kValuePayloads) add(spec, args_text(spec, key, &p.json), "`" + key + "` " + p.label);
      if (is_text(a.kind))
        for (const auto& p : text_) add(spec, args_text(spec, key, &p.json), "`" + key + "` " + p.label);
    }
    ++commands_;
  }

  const std::vector<Line>& lines() const { return lines_; }
  int commands() const { return commands_; }

 private:
  std::vector<Payload> text_;
  std::vector<Line> lines_;
  int commands_ = 0;
};

// Every path under root, folders included.
std::set<fs::path> tree(const fs::path& root) {
  std::set<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out.insert(it->path());
  }
  return out;
}

bool under(const fs::path& p, const fs::path& folder) {
  const auto rel = p.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// The longest error text: a fixed text around one excerpt of an argument (a path at most).
constexpr std::size_t kMaxErrorCodePoints = 3 * kMaxQuotedCodePoints;

// The cases are sent in shards, one runner each, so the sanitizer build's test stage runs
// them side by side: a 1 MB line alone takes the debug runner a good part of a second.
constexpr int kShards = 6;

class CommandSweep : public ::testing::TestWithParam<int> {};

TEST_P(CommandSweep, EveryCommandAnswersHostileArgumentsWithoutCrashHangOrStrayFiles) {
  testing::TempDir root;
  const fs::path home = root.path() / "home", cwd = root.path() / "cwd", outside = root.path() / "outside";
  const fs::path data_home = home / ".local" / "share", data = data_home / "Tavro" / "models";
  const fs::path stubs = root.path() / "bin", opened_log = root.path() / "opened.log";
  for (const auto& d : {data, cwd, outside, stubs}) fs::create_directories(d);
  // No usage events, and a desktop opener that only writes down what it was asked to open.
  std::ofstream(data / "medicao-uso") << "0";
  for (const char* opener : {"xdg-open", "gnome-control-center", "systemsettings", "pavucontrol"}) {
    std::ofstream(stubs / opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened_log.string() << "'\n";
    fs::permissions(stubs / opener, fs::perms::owner_all);
  }

  const std::string escape = "sweep-escape-" + std::to_string(::getpid());
  Sweep sweep(escape, outside);
  for (const auto& spec : command_table()) sweep.add_command(spec);
  const auto mine = [&](std::size_t id) { return static_cast<int>(id % kShards) == GetParam(); };
  std::string input;
  std::size_t sent = 0;
  for (std::size_t id = 0; id < sweep.lines().size(); ++id) {
    if (!mine(id)) continue;
    input += sweep.lines()[id].text + '\n';
    ++sent;
  }

  const auto before = tree(root.path());
  testing::ProxyRecorder proxy;
  testing::ChildOptions opt;
  opt.argv = {TAVRO_COMMAND_RUNNER, data_home.string()};
  opt.env = proxy.env();
  opt.env["HOME"] = home.string();
  opt.env["PATH"] = stubs.string() + ":/usr/bin:/bin";
  opt.cwd = cwd;
  opt.deadline = std::chrono::minutes(4);
  const auto run = testing::run_child(opt, input);

  ASSERT_FALSE(run.timed_out) << "the runner hung; its last lines:\n" << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_code, 0);
  for (const char* report : {"AddressSanitizer", "runtime error:", "LeakSanitizer"}) {
    EXPECT_EQ(run.err.find(report), std::string::npos) << run.err.substr(0, 4000);
  }

  // One reply per line, each a value or an error text.
  std::vector<int> replies(sweep.lines().size(), 0);
  std::size_t start = 0, errors = 0, refused_lines = 0;
  while (start < run.out.size()) {
    auto end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    const std::string_view text = std::string_view(run.out).substr(start, end - start);
    start = end + 1;
    auto line = parse_json(text);
    ASSERT_TRUE(line.ok()) << text.substr(0, 300);
    if (line->contains("event")) continue;
    // A line that is not JSON at all (a lone surrogate, raw bytes, a number past double) is
    // refused as a line, without its id.
    if (!line->contains("id") && line->value("error", "").starts_with("linha inválida: ")) {
      ++refused_lines;
      continue;
    }
    ASSERT_TRUE(line->contains("id")) << text.substr(0, 300);
    const int id = (*line)["id"].get<int>();
    ASSERT_TRUE(id >= 0 && id < static_cast<int>(replies.size()) && mine(id));
    ++replies[id];
    const auto& what = sweep.lines()[id].what;
    ASSERT_TRUE((*line)["ok"].is_boolean()) << what;
    if ((*line)["ok"] == true) {
      EXPECT_TRUE(line->contains("value")) << what;
    } else {
      ++errors;
      const auto& e = (*line)["error"];
      EXPECT_TRUE(e.is_string() && !trim(e.get<std::string>()).empty()) << what << ": " << text.substr(0, 300);
      // An error quotes at most an excerpt of what it was sent, never a megabyte argument whole.
      if (e.is_string()) {
        EXPECT_LE(code_point_count(e.get<std::string>()), kMaxErrorCodePoints) << what << ": " << text.substr(0, 300);
      }
    }
  }
  std::size_t unreadable = 0;
  for (std::size_t id = 0; id < replies.size(); ++id) {
    if (!mine(id)) continue;
    if (replies[id] == 0 && !parse_json(sweep.lines()[id].text).ok()) {
      ++unreadable;
      continue;
    }
    EXPECT_EQ(replies[id], 1) << sweep.lines()[id].what;
  }
  EXPECT_EQ(refused_lines, unreadable);

  // Nothing new outside the data folder; nothing the tricks name anywhere near.
  for (const auto& p : tree(root.path())) {
    if (before.contains(p) || under(p, data) || p == opened_log) continue;
    ADD_FAILURE() << "written outside the data folder: " << p;
  }
  for (const auto& p : tree(data)) EXPECT_EQ(p.filename().string().find(escape), std::string::npos) << p;
  for (const fs::path& p : {fs::temp_directory_path() / escape, fs::path("/") / escape, root.path() / escape}) {
    EXPECT_FALSE(fs::exists(p)) << p;
  }
  // Only web addresses reach the desktop's opener.
  std::ifstream opened(opened_log);
  for (std::string l; std::getline(opened, l);) {
    EXPECT_TRUE(l.starts_with("https://") || l.starts_with("http://") || l == "sound" || l.empty()) << l.substr(0, 200);
  }

  std::cout << "[ sweep    ] shard " << GetParam() << ": " << sweep.commands() << " commands, " << sent << " of " << sweep.lines().size() << " argument cases, "
            << errors << " refused, " << refused_lines << " unreadable lines refused, " << proxy.heads().size() << " requests stopped at the loopback proxy\n";
}

INSTANTIATE_TEST_SUITE_P(Shards, CommandSweep, ::testing::Range(0, kShards));

}  // namespace
}  // namespace tavro::commands
