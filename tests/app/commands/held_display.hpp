#pragma once
// A stand-in X display on a loopback TCP port that takes every connection and answers nothing
// until the test lets it go: a client opening it waits there (a capture held in its first
// step). Once let go it closes every connection, held or new, so each open fails at once.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::testing {

class HeldDisplay {
 public:
  HeldDisplay() {
    // X displays listen on 6000 + their number; the first free number past the usual ones.
    for (int number = 200; number < 1000 && port_ == 0; ++number) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
      if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 64) == 0) {
        fd_ = fd;
        port_ = 6000 + number;
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~HeldDisplay() {
    release();
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  HeldDisplay(const HeldDisplay&) = delete;
  HeldDisplay& operator=(const HeldDisplay&) = delete;

  // The DISPLAY value that reaches it.
  std::string name() const { return "127.0.0.1:" + std::to_string(port_ - 6000); }
  int connections() const { return connections_; }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    for (int c : held_) ::close(c);
    held_.clear();
  }

 private:
  void serve() {
    while (!stop_ && fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      std::lock_guard lock(mutex_);
      if (released_) {
        ::close(c);
      } else {
        held_.push_back(c);
      }
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  bool released_ = false;
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace tavro::testing
