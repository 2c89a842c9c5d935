/*
 * Runs the update check and install against a loopback server that hands out a feed and a signed
 * package. The fixture starts from a valid release; most tests then change one thing and look at
 * the error text, the program file and any hidden files left beside it. Server handlers run on
 * other threads and share the fixture's state through mutex_, and one of them can hold a download
 * open so that a test can act in the middle of an install. Cases that kill, restart or change the
 * user of the installing process run a separate probe program through run(). The last test drives
 * the repeating background check with canned answers and no server.
 */
#include "tavro/cloud/updater.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "minisign_keys.hpp"
#include "tavro/cloud/update_commands.hpp"
#include "tavro/testing/diag_capture.hpp"
#include "tavro/testing/hostile_server.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/temp_dir.hpp"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child gets
// the same environment as the test.
extern char** environ;

namespace tavro::cloud {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kOldProgram = "#!/bin/sh\necho old 0.5.1\n";
// A working script that prints its arguments and exits before the padding, so the padding never
// matters to the shell. It makes the package 600038 bytes long, enough for the download to arrive
// in several pieces.
const std::string kNewProgram = "#!/bin/sh\necho new 0.6.0 \"$@\"\nexit 0\n" + std::string(600000, '#') + "\n";

// Opening with "wb" empties an existing file, so tests also use this to put the old program back.
// Group and others may read and run the result, which lets the probe use it after giving up root.
void write_file(const fs::path& p, const std::string& bytes, fs::perms mode = fs::perms::owner_all) {
  FILE* f = fopen(p.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  fs::permissions(p, mode | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                         fs::perms::others_exec);
}

struct Run {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;
};

// Runs a program directly (no shell) and collects its standard output.
Run run(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  Run r;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its own write end. While it stayed open, the read loop below would never
  // see the end of the output and would hang after the child exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    r.out = "spawn failed";
    return r;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after the output is drained: a child that writes more than the pipe holds blocks
  // until someone reads, and would never exit if the parent waited first.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys_.ok()) << "minisign could not make a key";
    auto& s = srv_.server();
    // Records one entry for each feed request, with "-" for a missing header, so a test can tell
    // absent from present and see the order of the checks.
    s.Get("/feed.json", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      metering_headers_.push_back(req.has_header("X-Tavro-Medir") ? req.get_header_value("X-Tavro-Medir") : "-");
      res.status = feed_status_;
      if (feed_status_ == 200) res.set_content(feed_, "application/json");
    });
    s.Get("/pkg", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::unique_lock lock(mutex_);
        ++package_requests_;
        package_metering_ |= req.has_header("X-Tavro-Medir");
        // Tells wait_until_held() that a request has arrived, then sleeps until release_package().
        // The wait gives up the mutex, so the test and the feed handler can go on meanwhile. The
        // 20 s limit keeps a failed test from blocking the server for good.
        if (hold_package_) {
          held_ = true;
          cv_.notify_all();
          cv_.wait_for(lock, 20s, [this] { return !hold_package_; });
        }
      }
      if (package_status_ != 200) {
        res.status = package_status_;
        return;
      }
      if (package_without_length_) {
        // A chunked reply carries no Content-Length, so the client cannot work out a percentage.
        // The provider is called again with a growing offset: 600038 bytes go out as nine pieces
        // of 65536 and a last one of 10214, and the call after that ends the body.
        res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
          if (offset >= package_.size()) {
            sink.done();
            return true;
          }
          sink.write(package_.data() + offset, std::min<size_t>(65536, package_.size() - offset));
          return true;
        });
        return;
      }
      res.set_content(package_, "application/octet-stream");
    });
    srv_.start();

    program_ = dir_.path() / "tavro";
    write_file(program_, kOldProgram);
    // Signed from a file with the same bytes as package_, so the signature fits what the server
    // sends. The name has no leading dot, so installed_leftovers() does not count it.
    signed_ = dir_.path() / "signed-new";
    write_file(signed_, kNewProgram);
    signature_ = keys_.sign(signed_);
    package_ = kNewProgram;
    set_feed("0.6.0", signature_);
    settings_.feed_url = srv_.base() + "/feed.json";
    settings_.public_key = keys_.public_key();
    settings_.current_version = "0.5.1";
    settings_.program = program_;
  }
  // Frees a handler that is still holding a download when a test ends early, so that shutting down
  // does not have to sit out its time limit.
  void TearDown() override { release_package(); }

  void set_feed(const std::string& version, const std::string& signature) {
    std::lock_guard lock(mutex_);
    feed_ = dump_compact(Json{{"version", version},
                              {"notes", "Correções"},
                              {"pub_date", "2026-12-01T10:00:00Z"},
                              {"url", srv_.base() + "/pkg"},
                              {"signature", signature}});
  }
  void release_package() {
    std::lock_guard lock(mutex_);
    hold_package_ = false;
    cv_.notify_all();
  }
  void wait_until_held() {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(cv_.wait_for(lock, 10s, [this] { return held_; }));
  }
  std::vector<std::string> installed_leftovers() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().filename().string().starts_with(".")) out.push_back(e.path().filename().string());
    return out;
  }
  // The order is the one the probe reads: feed address, public key and program come first, options
  // after them. The first element is the probe's own path, which run() starts.
  std::vector<std::string> probe_args(std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {TAVRO_UPDATE_PROBE, settings_.feed_url, settings_.public_key, program_.string()};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }

  testing::ScopedDataDir data_;  // the metering preference lives here
  testing::MinisignKeys keys_, other_keys_;
  testing::TempDir dir_;
  testing::LoopbackServer srv_;
  testing::DiagCapture diag_;
  fs::path program_, signed_;
  std::string signature_;
  UpdaterSettings settings_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::string feed_, package_;
  int feed_status_ = 200, package_status_ = 200, package_requests_ = 0;
  // hold_package_ is the test's request to stall a download and held_ the handler's answer that
  // one has arrived. held_ is not reset, so it serves a single hold in each test.
  bool package_without_length_ = false, package_metering_ = false, hold_package_ = false, held_ = false;
  std::vector<std::string> metering_headers_;
};

TEST_F(UpdaterTest, CheckAnswersTheNewerReleaseWithTheMeteringHeaderOnlyWhenOff) {
  auto found = check_for_update(settings_);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ(to_json(**found), (Json{{"versao", "0.6.0"},
                                    {"atual", "0.5.1"},
                                    {"notas", "Correções"},
                                    {"data", "2026-12-01 10:00:00 +00:00:00"}}));
  data_.put("medicao-uso", "1");
  ASSERT_TRUE(check_for_update(settings_));
  data_.put("medicao-uso", " 0\n");
  ASSERT_TRUE(check_for_update(settings_));
  // One entry for each of the three checks: no preference saved, "1", and "0" with blanks around
  // it. The last one sends the header, so the saved value is trimmed before it is compared.
  EXPECT_EQ(metering_headers_, (std::vector<std::string>{"-", "-", "nao"}));

  for (const char* same_or_older : {"0.5.1", "0.5.0", "0.6.0-rc.1"}) {
    // A pre-release sorts before its release, so 0.6.0-rc.1 is older than 0.6.0 but newer than
    // 0.5.1. The current version is raised for that entry alone, or the check would rightly find
    // an update.
    settings_.current_version = same_or_older == std::string("0.6.0-rc.1") ? "0.6.0" : "0.5.1";
    set_feed(same_or_older, signature_);
    auto none = check_for_update(settings_);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none) << same_or_older;
  }
  feed_status_ = 204;
  EXPECT_FALSE(*check_for_update(settings_));
}

TEST_F(UpdaterTest, CheckErrors) {
  struct Case {
    std::function<void(UpdaterSettings&)> setup;
    std::string expect;  // prefix
  };
  const std::vector<Case> cases = {
      {[](UpdaterSettings& s) { s.public_key = ""; },
       "updater indisponível: chave pública de atualização não configurada"},
      {[](UpdaterSettings& s) { s.public_key = "RWQnotakey"; }, "updater indisponível: chave pública ilegível"},
      {[](UpdaterSettings& s) { s.feed_url = ""; }, "updater indisponível: endereço do feed não configurado"},
      {[this](UpdaterSettings&) { feed_status_ = 500; },
       "não deu pra verificar: feed respondeu 500 Internal Server Error"},
      {[this](UpdaterSettings&) {
         // Undoes the status left by the case before. Settings are copied afresh for each case,
         // but the server's answers live in the fixture and carry over, so the order of the table
         // matters.
         feed_status_ = 200;
         std::lock_guard lock(mutex_);
         feed_ = "<html>";
       },
       "não deu pra verificar: feed ilegível"},
      {[](UpdaterSettings& s) { s.feed_url = "http://127.0.0.1:1/feed.json"; }, "não deu pra verificar: "},
  };
  for (const auto& c : cases) {
    auto s = settings_;
    c.setup(s);
    auto r = check_for_update(s);
    ASSERT_FALSE(r) << c.expect;
    EXPECT_EQ(r.error().rfind(c.expect, 0), 0u) << r.error();
  }
}

TEST_F(UpdaterTest, InstallReplacesTheProgramReportsProgressAndRestarts) {
  data_.put("medicao-uso", "0");  // the install's own check never carries the header
  for (bool stated_length : {true, false}) {
    write_file(program_, kOldProgram);
    package_without_length_ = !stated_length;
    RecordingSink sink;
    int restarts = 0;
    // Takes the place of the real restart, which would replace the test process itself. The count
    // shows that it is called once for each install.
    auto r = install_update(settings_, sink, [&](const fs::path& program) -> Status<> {
      ++restarts;
      EXPECT_EQ(program, program_);
      return {};
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(testing::read_file(program_), kNewProgram);
    EXPECT_TRUE((fs::status(program_).permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_TRUE(installed_leftovers().empty());
    auto events = sink.events();
    ASSERT_FALSE(events.empty());
    for (const auto& e : events) EXPECT_EQ(e.name, "update:progress");
    // With a known length the events are percentages that never fall and end at 100. Without one
    // there is no total to divide by, so the payloads are null.
    if (stated_length) {
      EXPECT_EQ(events.back().payload, 100);
      for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_LE(events[i - 1].payload.get<int>(), events[i].payload.get<int>());
    } else {
      for (const auto& e : events) EXPECT_TRUE(e.payload.is_null());
    }
  }
  EXPECT_FALSE(package_metering_);
  EXPECT_EQ(run({program_.string(), "x"}).out, "new 0.6.0 x\n");
}

TEST_F(UpdaterTest, BadPackagesChangeNothingAndSayWhy) {
  std::string tampered = kNewProgram;
  // Flips one bit and keeps the length: byte 30 is the e of "exit 0" and becomes d. The signature
  // check alone can notice this.
  tampered[30] ^= 1;
  const auto wrong_key_sig = other_keys_.sign(signed_);
  struct Case {
    std::string name;
    std::string package;
    std::string signature;
    int status = 200;
    std::string expect;  // prefix
  };
  const std::vector<Case> cases = {
      {"tampered", tampered, signature_, 200, "falhou ao instalar: assinatura não confere com o pacote"},
      {"truncated", kNewProgram.substr(0, kNewProgram.size() / 2), signature_, 200,
       "falhou ao instalar: assinatura não confere com o pacote"},
      {"wrong key", kNewProgram, wrong_key_sig, 200, "falhou ao instalar: assinatura feita com outra chave ("},
      {"unsigned", kNewProgram, "untrusted comment: none\n", 200, "falhou ao instalar: assinatura ilegível"},
      {"missing", kNewProgram, signature_, 404,
       "falhou ao instalar: Download request failed with status: 404 Not Found"},
  };
  for (const auto& c : cases) {
    package_ = c.package;
    package_status_ = c.status;
    set_feed("0.6.0", c.signature);
    RecordingSink sink;
    bool restarted = false;
    auto r = install_update(settings_, sink, [&](const fs::path&) -> Status<> {
      restarted = true;
      return {};
    });
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().rfind(c.expect, 0), 0u) << c.name << ": " << r.error();
    EXPECT_FALSE(restarted);
    EXPECT_EQ(testing::read_file(program_), kOldProgram) << c.name;
    EXPECT_TRUE(installed_leftovers().empty()) << c.name;
  }

  // The last case left the package answering 404, so an install that went on to download would
  // fail with another text. This one shows that the version was compared first.
  set_feed("0.5.1", signature_);
  RecordingSink sink;
  EXPECT_EQ(install_update(settings_, sink, {}).error(), "já está na última versão");
}

TEST_F(UpdaterTest, CutDownloadChangesNothing) {
  srv_.server().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    // Announces the full 600038 bytes but sends 1000. Returning false on the next call ends the
    // reply early, so the client sees a body shorter than promised.
    res.set_content_provider(kNewProgram.size(), "application/octet-stream",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               sink.write(kNewProgram.data(), 1000);
                               return true;
                             });
  });
  {
    std::lock_guard lock(mutex_);
    feed_ = dump_compact(Json{{"version", "0.6.0"}, {"url", srv_.base() + "/cut"}, {"signature", signature_}});
  }
  RecordingSink sink;
  auto r = install_update(settings_, sink, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("falhou ao instalar: ", 0), 0u);
  EXPECT_EQ(testing::read_file(program_), kOldProgram);
  EXPECT_TRUE(installed_leftovers().empty());
}

// A feed naming a local file or a hostile server leaves no trace beside the program, and a
// hostile feed is answered as unreadable rather than read without end.
TEST_F(UpdaterTest, HostileAddressesAndAnswersChangeNothing) {
  using testing::Hostile;
  struct Case {
    std::string url;
    std::string expect;
  };
  // The first address names a file directly and the second reaches one through a redirect, so the
  // ban on the file protocol must hold for redirects as well.
  testing::HostileServer to_file(Hostile::RedirectToFile), endless_404(Hostile::EndlessError);
  for (const auto& c : std::vector<Case>{
           {"file:///dev/zero", "falhou ao instalar: Protocol \"file\" is disabled"},
           {to_file.base() + "/pkg", "falhou ao instalar: Protocol \"file\" is disabled"},
           {endless_404.base() + "/pkg", "falhou ao instalar: Download request failed with status: 404 Not Found"},
       }) {
    {
      std::lock_guard lock(mutex_);
      feed_ = dump_compact(Json{{"version", "0.6.0"}, {"url", c.url}, {"signature", signature_}});
    }
    RecordingSink sink;
    auto r = install_update(settings_, sink, {});
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().rfind(c.expect, 0), 0u) << r.error();
    EXPECT_EQ(testing::read_file(program_), kOldProgram);
    EXPECT_TRUE(installed_leftovers().empty()) << c.url;
  }
  for (Hostile h : testing::all_hostile()) {
    testing::HostileServer feed(h);
    auto s = settings_;
    s.feed_url = feed.base() + "/feed.json";
    auto r = check_for_update(s);
    ASSERT_FALSE(r) << testing::hostile_name(h);
    EXPECT_EQ(r.error().rfind("não deu pra verificar: ", 0), 0u) << r.error();
  }
}

TEST_F(UpdaterTest, SecondInstallIsRefusedWhileOneRuns) {
  hold_package_ = true;
  RecordingSink sink;
  Status<> first;
  std::thread t([&] { first = install_update(settings_, sink, {}); });
  // Without this wait the second call could start first and become the running install. Once the
  // package is held, the first one cannot finish before release_package().
  wait_until_held();
  RecordingSink other;
  EXPECT_EQ(install_update(settings_, other, {}).error(), "uma atualização já está sendo instalada");
  release_package();
  t.join();
  EXPECT_TRUE(first) << first.error();
  EXPECT_EQ(testing::read_file(program_), kNewProgram);
}

TEST_F(UpdaterTest, UnwritableFolderIsRefusedBeforeDownloading) {
  std::vector<std::string> extra;
  if (geteuid() == 0) {
    // Root writes anywhere; the probe drops to an ordinary user who may only read here.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    // setgid and setuid in the probe need root, so this option is passed in this branch alone. An
    // ordinary user loses the folder's write bit instead.
    extra.push_back("--as-nobody");
  } else {
    fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  }
  auto r = run(probe_args(extra));
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(r.out, "error: falhou ao instalar: sem permissão de escrita na pasta do programa: " + dir_.path().string() + "\n");
  // Proves the order: the folder is tested before any package byte is asked for.
  EXPECT_EQ(package_requests_, 0);
  EXPECT_EQ(testing::read_file(program_), kOldProgram);
  // Removing entries from a folder needs write permission on it, so it is given back for the
  // clean-up.
  fs::permissions(dir_.path(), fs::perms::owner_all);
}

TEST_F(UpdaterTest, KilledAtAnyStepLeavesAProgramThatStarts) {
  struct Case {
    const char* step;
    const char* expect;  // the program's output afterwards
  };
  for (const auto& c : std::vector<Case>{{"downloading", "old 0.5.1\n"},
                                         {"verified", "old 0.5.1\n"},
                                         {"replacing", "old 0.5.1\n"},
                                         {"replaced", "new 0.6.0\n"}}) {
    write_file(program_, kOldProgram);
    auto killed = run(probe_args({"--kill-at", c.step}));
    // SIGKILL cannot be caught, so the installer gets no chance to tidy up. This also shows that
    // the step was reached: a probe that missed it would run to its end and report signal 0.
    EXPECT_EQ(killed.signal, SIGKILL) << c.step << ": " << killed.out;
    auto after = run({program_.string()});
    EXPECT_EQ(after.exit_code, 0) << c.step;
    EXPECT_EQ(after.out, c.expect) << c.step;

    // The next install is not hindered by what the stopped one left behind.
    auto again = run(probe_args());
    // The probe states 0.5.1 as its current version whatever is on disk, so it installs again even
    // after "replaced". The checks below show that this run also clears away the stopped one's
    // files.
    EXPECT_EQ(again.out, "ok\n") << c.step;
    EXPECT_EQ(testing::read_file(program_), kNewProgram) << c.step;
    EXPECT_TRUE(installed_leftovers().empty()) << c.step;
  }
}

TEST_F(UpdaterTest, RestartRunsTheNewProgramWithTheArguments) {
  // The new program takes over the probe's process and its output pipe, so run() collects the
  // script's own line. The missing "ok" shows that install_update did not return to the probe.
  auto r = run(probe_args({"--restart", "tavro://auth?token=x", "two words"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "new 0.6.0 tavro://auth?token=x two words\n");
}

TEST(OwnArguments, AreTheProcesssArgumentsAsGiven) {
  // f, k and p fill the three required places and are not used, as the probe prints its arguments
  // and exits before any install. The brackets make the empty last argument visible as [].
  auto r = run({TAVRO_UPDATE_PROBE, "f", "k", "p", "--print-arguments", "with space", ""});
  EXPECT_EQ(r.out, std::string("[") + TAVRO_UPDATE_PROBE + "][f][k][p][--print-arguments][with space][]\n");
}

TEST(BackgroundCheck, RepeatsUntilAnUpdateThenAnnouncesItOnce) {
  testing::DiagCapture diag;
  // One answer for each round: a failure, no update, then an update. A fourth call would throw
  // from at(), so the check has to stop once it finds a release.
  std::vector<Result<std::optional<UpdateInfo>>> answers = {
      fail("não deu pra verificar: offline"), std::optional<UpdateInfo>(),
      std::optional<UpdateInfo>(UpdateInfo{"0.6.0", "0.5.1", std::nullopt, std::nullopt})};
  std::size_t calls = 0;
  std::vector<std::string> announced;
  RecordingSink sink;
  // The pending update is shared by the whole process, so this holds as long as nothing has
  // announced one earlier. The test leaves it set.
  EXPECT_FALSE(pending_update());
  // Runs on the calling thread and returns once an update is found. The 1 ms pause between rounds
  // keeps the test short.
  run_background_update_check([&] { return answers.at(calls++); },
                              [&](const std::string& v) { announced.push_back(v); }, sink, 1ms);
  EXPECT_EQ(calls, 3u);
  EXPECT_EQ(diag.lines(), (std::vector<std::string>{
                              "[update] verificação falhou (não-fatal): não deu pra verificar: offline",
                              "[update] já está na última versão",
                              "[update] versão 0.6.0 disponível (atual 0.5.1)",
                          }));
  EXPECT_EQ(announced, std::vector<std::string>{"0.6.0"});
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].name, "update:available");
  EXPECT_EQ(sink.events()[0].payload,
            (Json{{"versao", "0.6.0"}, {"atual", "0.5.1"}, {"notas", nullptr}, {"data", nullptr}}));
  ASSERT_TRUE(pending_update());
  EXPECT_EQ(pending_update()->versao, "0.6.0");
}

}  // namespace
}  // namespace tavro::cloud
