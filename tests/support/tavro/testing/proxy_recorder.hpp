#pragma once
// A loopback stand-in for a web proxy: every request's head is recorded and refused with 502,
// so a child process pointed at it (http_proxy and friends) reaches no outside address, and
// the test can see where it tried to go.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::testing {

class ProxyRecorder {
 public:
  ProxyRecorder() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(fd_, 64);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ProxyRecorder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  ProxyRecorder(const ProxyRecorder&) = delete;
  ProxyRecorder& operator=(const ProxyRecorder&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The environment that sends a child's HTTP(S) through this recorder.
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> e;
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) e[name] = url();
    e["no_proxy"] = "";
    e["NO_PROXY"] = "";
    return e;
  }
  // Each request's head (request line and headers), in arrival order.
  std::vector<std::string> heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string head;
      char buf[4096];
      pollfd c{client, POLLIN, 0};
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && ::poll(&c, 1, 2000) > 0) {
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
      }
      static const char kRefusal[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::write(client, kRefusal, sizeof kRefusal - 1);
      ::close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
};

}  // namespace tavro::testing
