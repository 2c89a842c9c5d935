#pragma once
// A loopback port that takes every connection, notes it and closes it at once without a word:
// the target of a redirect that must never be followed, which tells whether it was.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace tavro::testing {

class KnockedPort {
 public:
  KnockedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;  // shut down
        // Noted before the close, so a client that saw the close sees the knock counted.
        knocks_.fetch_add(1);
        ::close(c);
      }
    });
  }
  ~KnockedPort() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  KnockedPort(const KnockedPort&) = delete;
  KnockedPort& operator=(const KnockedPort&) = delete;

  int port() const { return port_; }
  // Connections taken so far.
  int knocks() const { return knocks_.load(); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> knocks_{0};
  std::thread thread_;
};

}  // namespace tavro::testing
