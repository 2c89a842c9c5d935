#include "instance_listener.hpp"

#include <errno.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tavro/core/diag.hpp"
#include "tavro/shell/single_instance.hpp"

namespace tavro::shell {
namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;

struct Listener {
  std::function<void(const std::vector<std::string>&)> on_args;
};

struct Reader {
  Listener* listener;
  std::string data;
};

gboolean on_readable(gint fd, GIOCondition, gpointer user) {
  auto* r = static_cast<Reader*>(user);
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      r->data.append(buf, static_cast<std::size_t>(n));
      if (r->data.size() > kMaxMessage) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    // End of the message (or an error): hand it over once.
    if (n == 0) {
      if (auto h = parse_handover(r->data)) r->listener->on_args(h->args);
    }
    break;
  }
  ::close(fd);
  delete r;
  return G_SOURCE_REMOVE;
}

gboolean on_connection(gint fd, GIOCondition, gpointer user) {
  auto* listener = static_cast<Listener*>(user);
  while (true) {
    int client = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!peer_is_same_user(client)) {
      ::close(client);
      continue;
    }
    g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable,
                  new Reader{listener, {}});
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void listen_for_second_instances(int listen_fd, std::function<void(const std::vector<std::string>&)> on_args) {
  auto* listener = new Listener{std::move(on_args)};  // lives as long as the process
  g_unix_fd_add(listen_fd, G_IO_IN, on_connection, listener);
}

}  // namespace tavro::shell
