// The single-instance listener on the main loop, with a real socket: a later launch's
// arguments reach the callback, and a process out of descriptors neither spins on the
// pending connection nor loses it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gtk/instance_listener.hpp"
#include "tavro/shell/single_instance.hpp"
#include "tavro/testing/diag_capture.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::shell {
namespace {

using namespace std::chrono_literals;

// Sources the main loop dispatched in the given time, without blocking.
int dispatched_during(std::chrono::milliseconds span) {
  int n = 0;
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    if (g_main_context_iteration(nullptr, FALSE)) {
      ++n;
    } else {
      g_usleep(1000);
    }
  }
  return n;
}

TEST(InstanceListener, WithoutFreeDescriptorsItWaitsAndThenTakesTheConnection) {
  tavro::testing::TempDir dir;
  const std::string path = (dir.path() / "s").string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(server, 0);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 8), 0);
  std::vector<std::vector<std::string>> got;
  listen_for_second_instances(server, [&](const std::vector<std::string>& a) { got.push_back(a); });

  int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  // Every free descriptor taken: the connection can be queued but not accepted.
  std::vector<int> hogs;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) hogs.push_back(fd);
  ASSERT_EQ(errno, EMFILE);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string message = handover_message({"tavro://auth?token=abc"}, "/");
  ASSERT_EQ(::write(client, message.data(), message.size()), static_cast<ssize_t>(message.size()));

  // A spinning watch would be dispatched thousands of times here; a waiting one a few.
  EXPECT_LT(dispatched_during(600ms), 10);
  EXPECT_TRUE(got.empty());

  // The hand-over ends when the client closes, which also frees the descriptors.
  ::close(client);
  for (int fd : hogs) ::close(fd);
  const auto until = std::chrono::steady_clock::now() + 5min;
  while (got.empty() && std::chrono::steady_clock::now() < until) dispatched_during(20ms);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::vector<std::string>{"tavro://auth?token=abc"});
}

// A listening socket in a folder of its own, served by the listener on this thread's loop.
class Listening {
 public:
  Listening() {
    addr_.sun_family = AF_UNIX;
    const std::string path = (dir_.path() / "s").string();
    std::memcpy(addr_.sun_path, path.c_str(), path.size() + 1);
    server_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    EXPECT_EQ(::bind(server_, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_), 0);
    EXPECT_EQ(::listen(server_, 64), 0);
    listen_for_second_instances(server_, [this](const std::vector<std::string>& a) { got.push_back(a); });
  }
  // A connected client socket, or -1.
  int connect_client() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Runs the loop until n hand-overs arrived or the time ran out.
  bool await(std::size_t n, std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (got.size() < n && std::chrono::steady_clock::now() < until) dispatched_during(10ms);
    return got.size() >= n;
  }
  const tavro::testing::TempDir& dir() const { return dir_; }
  std::vector<std::vector<std::string>> got;

 private:
  tavro::testing::TempDir dir_;
  sockaddr_un addr_{};
  int server_ = -1;
};

bool send_all(int fd, const std::string& data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Oversized, partial and garbage messages and peers that never write: none is handed over,
// none stops the next launch's hand-over from arriving at once, and the loop never spins.
TEST(InstanceListener, StaysResponsiveUnderAbuse) {
  Listening l;
  const std::string good = handover_message({"tavro://ok"}, "/");

  // Peers that connect and never write, kept open through everything below.
  std::vector<int> idle;
  for (int i = 0; i < 50; ++i) idle.push_back(l.connect_client());
  ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);

  struct Abuse {
    const char* what;
    std::string bytes;
  };
  std::string huge = handover_message({std::string(kMaxHandoverBytes, 'x')}, "/");
  const std::vector<Abuse> abuse = {
      {"oversized", huge},
      {"megabytes of garbage", std::string(4 << 20, '\xff')},
      {"partial", good.substr(0, good.size() / 2)},
      {"garbage", "\x00\x01not json\n{]"},
      {"wrong shape", R"({"args":"tavro://x","cwd":1})"},
      {"args not text", R"({"args":[1,null,{}]})"},
      {"empty", ""},
  };
  for (const auto& a : abuse) {
    SCOPED_TRACE(a.what);
    // Written from another thread: an oversized message blocks its writer once the listener
    // stops reading, which must not block the listener.
    // The loop runs until the writer is through: on a loaded machine the listener may need
    // far longer than a moment to read what ends its refusal.
    std::atomic<bool> written{false};
    std::thread writer([&l, &a, &written] {
      int fd = l.connect_client();
      send_all(fd, a.bytes);
      ::close(fd);
      written = true;
    });
    const auto until = std::chrono::steady_clock::now() + 5min;
    while (!written && std::chrono::steady_clock::now() < until) dispatched_during(10ms);
    dispatched_during(50ms);
    writer.join();
    EXPECT_TRUE(l.got.empty());
  }

  // A message that arrives in pieces is still one hand-over.
  int slow = l.connect_client();
  ASSERT_TRUE(send_all(slow, good.substr(0, 5)));
  dispatched_during(100ms);
  ASSERT_TRUE(send_all(slow, good.substr(5)));
  ::close(slow);
  ASSERT_TRUE(l.await(1, 5min));
  EXPECT_EQ(l.got[0], std::vector<std::string>{"tavro://ok"});

  // With the idle peers still connected the loop is quiet, and a launch is served at once.
  EXPECT_LT(dispatched_during(300ms), 10);
  const auto start = std::chrono::steady_clock::now();
  int next = l.connect_client();
  ASSERT_TRUE(send_all(next, handover_message({"tavro://next"}, "/")));
  ::close(next);
  ASSERT_TRUE(l.await(2, 5min));
  // Not held behind the idle peers, whom the listener gives 5 s each.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(l.got[1], std::vector<std::string>{"tavro://next"});
  for (int fd : idle) ::close(fd);
  dispatched_during(50ms);
  EXPECT_EQ(l.got.size(), 2u);
}

int open_descriptors() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
  return n;
}

// Peers that connect and never finish a message (silent ones, and one that stops half-way)
// are answered and closed after the stated time, so they hold no descriptor of the running
// instance for good; a launch that comes meanwhile is served as ever.
TEST(InstanceListener, ClosesPeersThatNeverFinishTheirMessage) {
  Listening l;
  const std::string good = handover_message({"tavro://ok"}, "/");
  const int before = open_descriptors();
  std::vector<int> peers;
  for (int i = 0; i < 40; ++i) peers.push_back(l.connect_client());
  ASSERT_EQ(std::count(peers.begin(), peers.end(), -1), 0);
  ASSERT_TRUE(send_all(peers.back(), good.substr(0, good.size() / 2)));

  int next = l.connect_client();
  ASSERT_TRUE(send_all(next, good));
  ::shutdown(next, SHUT_WR);
  ASSERT_TRUE(l.await(1, 5min));
  ::close(next);

  // Each peer hears why, then the end of its connection.
  std::vector<std::string> heard(peers.size());
  std::vector<bool> ended(peers.size(), false);
  const auto until = std::chrono::steady_clock::now() + 5min;
  while (std::count(ended.begin(), ended.end(), false) > 0 && std::chrono::steady_clock::now() < until) {
    dispatched_during(20ms);
    for (std::size_t i = 0; i < peers.size(); ++i) {
      char buf[256];
      ssize_t n = -1;
      while (!ended[i] && (n = ::recv(peers[i], buf, sizeof buf, MSG_DONTWAIT)) != 0) {
        if (n < 0) break;
        heard[i].append(buf, static_cast<std::size_t>(n));
      }
      if (n == 0) ended[i] = true;
    }
  }
  for (std::size_t i = 0; i < peers.size(); ++i) {
    EXPECT_TRUE(ended[i]) << "peer " << i << " still open";
    EXPECT_EQ(heard[i], std::string(kHandoverUnfinished) + "\n") << "peer " << i;
  }
  // Only the peers' own ends are left open.
  EXPECT_EQ(open_descriptors(), before + static_cast<int>(peers.size()));
  for (int fd : peers) ::close(fd);
  EXPECT_EQ(l.got, (std::vector<std::vector<std::string>>{{"tavro://ok"}}));
}

// A peer running as another user is turned away even when the socket's permissions let it
// connect (the folder normally keeps it out); needs root to become that user.
TEST(InstanceListener, IgnoresPeersOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  Listening l;
  ::chmod(l.dir().path().c_str(), 0777);
  ::chmod((l.dir().path() / "s").c_str(), 0777);
  const std::string message = handover_message({"tavro://from-another-user"}, "/");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = l.connect_client();
    if (fd < 0) ::_exit(3);
    const bool sent = send_all(fd, message);
    ::close(fd);
    ::_exit(sent ? 0 : 4);
  }
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) dispatched_during(10ms);
  ASSERT_TRUE(WIFEXITED(status));
  // The peer may see its message refused mid-write (4) or sent into a closed socket (0).
  EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 4) << WEXITSTATUS(status);
  dispatched_during(200ms);
  EXPECT_TRUE(l.got.empty());

  // Our own user is still served.
  int fd = l.connect_client();
  ASSERT_TRUE(send_all(fd, handover_message({"tavro://own"}, "/")));
  ::close(fd);
  ASSERT_TRUE(l.await(1, 5min));
}

// However long the running instance then works on what it was handed (thousands of sign-in
// links), the later launch has its answer first and ends well.
TEST(InstanceClaim, TheSenderIsAnsweredBeforeTheRunningInstanceActs) {
  tavro::testing::TempDir dir;
  tavro::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  auto first = claim_single_instance({}, "/");
  ASSERT_TRUE(first.ok()) << first.error();
  std::atomic<bool> answered{false};
  std::optional<Result<InstanceClaim>> claim;
  bool acted = false;
  // The work holds the loop until the sender has its answer (the limit is a hang guard only:
  // a sender still waiting when the work is done is the fault).
  listen_for_second_instances(first->listen_fd, [&](const std::vector<std::string>&) {
    const auto until = std::chrono::steady_clock::now() + 2min;
    while (!answered && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    acted = true;
  });
  std::thread sender([&] {
    claim = claim_single_instance({"tavro://auth?token=t"}, "/");
    answered = true;
  });
  while (!acted) dispatched_during(10ms);
  sender.join();
  ASSERT_TRUE(claim && claim->ok()) << (claim ? claim->error() : "no claim");
  EXPECT_TRUE((*claim)->handed_over) << (*claim)->refused;
  EXPECT_EQ((*claim)->refused, "");
}

// A launch that reaches the running instance hands over everything up to the stated bound,
// and past it hears a refusal it can report instead of starting as a second instance; the
// running instance logs what it refused.
TEST(InstanceClaim, LargeHandOversArriveAndTooLargeOnesAreRefusedWithAnAnswer) {
  tavro::testing::TempDir dir;
  tavro::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  tavro::testing::DiagCapture lines;
  auto first = claim_single_instance({}, "/");
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_GE(first->listen_fd, 0);
  std::vector<std::vector<std::string>> got;
  listen_for_second_instances(first->listen_fd, [&](const std::vector<std::string>& a) { got.push_back(a); });

  // Run on another thread, as a second launch would be, while this one serves the socket.
  auto launch = [&](const std::vector<std::string>& args) {
    std::optional<Result<InstanceClaim>> claim;
    std::atomic<bool> done{false};
    std::thread t([&] {
      claim = claim_single_instance(args, "/");
      done = true;
    });
    while (!done) dispatched_during(10ms);
    t.join();
    return std::move(*claim);
  };

  // 300 KB of arguments (the socket's buffer holds far less) with a link at the end.
  std::vector<std::string> large(3, std::string(100 * 1024, 'a'));
  large.push_back("tavro://auth?token=t");
  auto handed = launch(large);
  ASSERT_TRUE(handed.ok()) << handed.error();
  EXPECT_TRUE(handed->handed_over);
  EXPECT_EQ(handed->refused, "");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], large);

  const std::vector<std::string> too_large(12, std::string(100 * 1024, 'b'));
  auto refused = launch(too_large);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_FALSE(refused->handed_over);
  EXPECT_EQ(refused->listen_fd, -1) << "never a second instance";
  EXPECT_EQ(refused->refused, "instância única: a instância em execução recusou os argumentos: argumentos maiores que 1 MiB");
  EXPECT_EQ(got.size(), 1u);
  EXPECT_TRUE(lines.has("[instance] entrega de outra execução recusada: argumentos maiores que 1 MiB")) << lines.text();
}

}  // namespace
}  // namespace tavro::shell
