#include "tavro/shell/single_instance.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tavro::shell {
namespace {

std::string errno_text() { return std::strerror(errno); }

// The folder must be a real directory of ours that nobody else can enter.
Status<> ensure_private_folder(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail("mkdir " + dir.string() + ": " + errno_text());
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return fail("stat " + dir.string() + ": " + errno_text());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return fail(dir.string() + " não pertence ao usuário");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return fail("chmod " + dir.string() + ": " + errno_text());
  return {};
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll (0 once it has passed).
int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 60'000)) : 0;
}

// Waits until fd is ready for `events`; false once the deadline has passed.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, left_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) return true;
    if (ready < 0 || Clock::now() >= deadline) return false;
  }
}

enum class Step { Done, Failed, TimedOut };

// The socket is non-blocking: a running instance that stops reading cannot hold the write.
Step write_all(int fd, const std::string& data, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < data.size()) {
    // A peer that went away must come back as EPIPE, not end this launch by SIGPIPE.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return Step::TimedOut;
      continue;
    }
    if (n <= 0) return Step::Failed;
    done += static_cast<std::size_t>(n);
  }
  return Step::Done;
}

constexpr std::size_t kMaxAnswer = 1024;

// The running instance's one-line answer, read until it closes or the deadline; empty when
// none came.
std::string read_answer(int fd, Clock::time_point deadline, bool& timed_out) {
  std::string answer;
  char buf[256];
  timed_out = false;
  while (answer.size() < kMaxAnswer) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLIN, deadline)) {
        timed_out = true;
        break;
      }
      continue;
    }
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  answer = answer.substr(0, answer.find('\n'));
  return answer;
}

enum class Delivery { NoSocket, NobodyListens, Taken, Refused };

std::string not_answered(std::chrono::milliseconds wait) {
  const auto secs = std::chrono::ceil<std::chrono::seconds>(wait).count();
  return "a instância em execução não respondeu em " + std::to_string(secs) + " s";
}

// Connects, sends the message and reads the answer, all within `wait`. Once connected (or
// queued on a backlog a frozen instance no longer takes), a running instance was reached:
// whatever happens next is its answer or a refusal, never "nobody listens".
Delivery try_hand_over(const sockaddr_un& addr, const std::string& message, std::chrono::milliseconds wait,
                       std::string& refusal) {
  const auto deadline = Clock::now() + wait;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    refusal = "socket: " + errno_text();
    return Delivery::NoSocket;
  }
  // A Unix socket connects at once or not at all; EAGAIN is a full backlog: an instance that
  // has stopped taking connections, tried again until the deadline.
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      ::close(fd);
      return Delivery::NobodyListens;
    }
    if (Clock::now() >= deadline) {
      ::close(fd);
      refusal = not_answered(wait);
      return Delivery::Refused;
    }
    ::usleep(static_cast<useconds_t>(std::min(left_ms(deadline), 50)) * 1000);
  }
  // A refusal stops the instance from reading, so the rest of a large message may not go out:
  // its answer is read all the same.
  const Step sent = write_all(fd, message, deadline);
  const std::string write_error = sent == Step::Failed ? errno_text() : std::string();
  if (sent == Step::Done) ::shutdown(fd, SHUT_WR);
  bool timed_out = sent == Step::TimedOut;
  const std::string answer = timed_out ? std::string() : read_answer(fd, deadline, timed_out);
  ::close(fd);
  if (answer == kHandoverTaken) return Delivery::Taken;
  if (!answer.empty()) {
    refusal = "a instância em execução recusou os argumentos: " + answer;
  } else if (timed_out) {
    refusal = not_answered(wait);
  } else if (!write_error.empty()) {
    refusal = "falha ao entregar os argumentos: " + write_error;
  } else {
    refusal = "a instância em execução não confirmou a entrega";
  }
  return Delivery::Refused;
}

}  // namespace

std::filesystem::path instance_socket_path() {
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path base = (runtime && *runtime) ? std::filesystem::path(runtime) / "tavro"
                                                     : std::filesystem::path("/tmp") / ("tavro-" + std::to_string(::getuid()));
  return base / "instance.sock";
}

std::string handover_message(const std::vector<std::string>& args, const std::string& cwd) {
  Json j;
  j["args"] = args;
  j["cwd"] = cwd;
  return dump_compact(j);  // arguments may hold any bytes
}

std::optional<Handover> parse_handover(const std::string& text) {
  auto j = parse_json(text);
  if (!j || !j->is_object()) return std::nullopt;
  auto args = j->find("args");
  if (args == j->end() || !args->is_array()) return std::nullopt;
  Handover h;
  for (const auto& a : *args) {
    if (!a.is_string()) return std::nullopt;
    h.args.push_back(a.get<std::string>());
  }
  h.cwd = json_string(*j, "cwd").value_or("");
  return h;
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

Result<InstanceClaim> claim_single_instance(const std::vector<std::string>& args, const std::string& cwd,
                                            std::chrono::milliseconds wait) {
  const auto path = instance_socket_path();
  if (auto ok = ensure_private_folder(path.parent_path()); !ok) return fail(ok.error());
  sockaddr_un addr{};
  if (!fill_address(path, addr)) return fail("caminho do socket longo demais: " + path.string());
  const std::string message = handover_message(args, cwd);

  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string refusal;
    const Delivery delivery = try_hand_over(addr, message, wait, refusal);
    if (delivery == Delivery::NoSocket) return fail(refusal);
    if (delivery == Delivery::Taken) return InstanceClaim{-1, true, {}};
    // Someone answered but did not take the message: that is a live instance, whose socket
    // must not be taken away, and this launch must not become a second one.
    if (delivery == Delivery::Refused) return InstanceClaim{-1, false, "instância única: " + refusal};

    // Nobody answers: a socket file left by an ended run is removed and we take its place.
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail("socket: " + errno_text());
    const mode_t old = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int bind_errno = errno;
    ::umask(old);
    if (bound == 0 && ::listen(fd, 8) == 0) {
      ::chmod(path.c_str(), 0600);
      return InstanceClaim{fd, false, {}};
    }
    ::close(fd);
    // Another launch bound it between our connect and bind: hand over to it instead.
    if (bind_errno != EADDRINUSE) return fail("bind: " + std::string(std::strerror(bind_errno)));
  }
  return fail("instância única: socket ocupado");
}

}  // namespace tavro::shell
