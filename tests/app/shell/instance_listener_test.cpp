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

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "gtk/instance_listener.hpp"
#include "tavro/shell/single_instance.hpp"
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
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (got.empty() && std::chrono::steady_clock::now() < until) dispatched_during(20ms);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::vector<std::string>{"tavro://auth?token=abc"});
}

}  // namespace
}  // namespace tavro::shell
