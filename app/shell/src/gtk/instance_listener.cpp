#include "instance_listener.hpp"

#include <errno.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "tavro/core/diag.hpp"
#include "tavro/shell/single_instance.hpp"

namespace tavro::shell {
namespace {

// How long the socket goes unwatched when no connection can be taken for want of a descriptor.
constexpr guint kRetryMs = 250;

struct Listener {
  int fd;
  std::function<void(const std::vector<std::string>&)> on_args;
};

gboolean on_connection(gint fd, GIOCondition, gpointer user);

void watch(Listener* listener) { g_unix_fd_add(listener->fd, G_IO_IN, on_connection, listener); }

struct Reader {
  Listener* listener;
  int fd;
  std::string data;
  guint watch = 0;
  guint timer = 0;
};

// Ends the connection: both of its sources go, whichever of them ended it.
void finish(Reader* r) {
  if (r->watch) g_source_remove(r->watch);
  if (r->timer) g_source_remove(r->timer);
  ::close(r->fd);
  delete r;
}

// The sender waits for this one line and reports a refusal itself.
void answer(int fd, std::string_view text) {
  const std::string line = std::string(text) + "\n";
  (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void refuse(int fd, std::string_view why) {
  diag("instance", "entrega de outra execução recusada: " + std::string(why));
  answer(fd, why);
}

gboolean on_readable(gint fd, GIOCondition, gpointer user) {
  auto* r = static_cast<Reader*>(user);
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      r->data.append(buf, static_cast<std::size_t>(n));
      if (r->data.size() > kMaxHandoverBytes) {
        refuse(fd, kHandoverTooLarge);
        break;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    // End of the message (or an error): hand it over once.
    if (n == 0) {
      if (auto h = parse_handover(r->data)) {
        // The sender hears first and ends: whatever the arguments ask of this instance is
        // this instance's own work from here, however long it takes.
        answer(fd, kHandoverTaken);
        ::shutdown(fd, SHUT_RDWR);
        r->listener->on_args(h->args);
      } else {
        refuse(fd, kHandoverUnreadable);
      }
    } else {
      diag("instance", "entrega de outra execução interrompida: " + std::string(std::strerror(errno)));
    }
    break;
  }
  r->watch = 0;  // ends with this callback's answer
  finish(r);
  return G_SOURCE_REMOVE;
}

gboolean on_silent(gpointer user) {
  auto* r = static_cast<Reader*>(user);
  refuse(r->fd, kHandoverUnfinished);
  r->timer = 0;
  finish(r);
  return G_SOURCE_REMOVE;
}

gboolean on_connection(gint fd, GIOCondition, gpointer user) {
  auto* listener = static_cast<Listener*>(user);
  while (true) {
    int client = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The connection stays queued, so the socket stays readable: watching it now would
        // wake the main loop without end. Look again once a descriptor may have freed.
        g_timeout_add(kRetryMs, [](gpointer l) -> gboolean {
          watch(static_cast<Listener*>(l));
          return G_SOURCE_REMOVE;
        }, listener);
        return G_SOURCE_REMOVE;
      }
      break;
    }
    if (!peer_is_same_user(client)) {
      ::close(client);
      continue;
    }
    auto* r = new Reader{listener, client, {}};
    r->watch = g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, r);
    // Below the reading's priority: when both are due, what has arrived is read first.
    r->timer = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT + 1, kHandoverReadSecs, on_silent, r, nullptr);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void listen_for_second_instances(int listen_fd, std::function<void(const std::vector<std::string>&)> on_args) {
  watch(new Listener{listen_fd, std::move(on_args)});  // lives as long as the process
}

}  // namespace tavro::shell
