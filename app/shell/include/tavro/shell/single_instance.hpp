#pragma once
// One running program per user: the first launch listens on a Unix socket in an owner-only
// folder of $XDG_RUNTIME_DIR; a later launch hands its arguments over as JSON, reads the
// running instance's one-line answer and ends. A launch that reached a running instance never
// becomes a second one, whatever the answer.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::shell {

// $XDG_RUNTIME_DIR/tavro/instance.sock, else /tmp/tavro-{uid}/instance.sock.
std::filesystem::path instance_socket_path();

// The largest hand-over message a running instance reads (a launch's arguments as JSON); a
// larger one is refused with an answer the sender reports.
inline constexpr std::size_t kMaxHandoverBytes = 1024 * 1024;
// The running instance's answer once it has taken a hand-over; anything else is its refusal.
inline constexpr std::string_view kHandoverTaken = "ok";
// Its refusals, as the sender shows them.
inline constexpr std::string_view kHandoverTooLarge = "argumentos maiores que 1 MiB";
inline constexpr std::string_view kHandoverUnreadable = "mensagem de entrega inválida";
// A launch writes its whole message at once: a connection that has not finished it within
// kHandoverReadSecs is answered this and closed, so peers that never finish hold no descriptor.
inline constexpr unsigned kHandoverReadSecs = 5;
inline constexpr std::string_view kHandoverUnfinished = "mensagem de entrega incompleta após 5 s";

struct InstanceClaim {
  int listen_fd = -1;     // the first instance's listening socket (non-blocking)
  bool handed_over = false;  // another instance took our arguments: end now
  // A running instance was reached but did not take our arguments: end with this text on the
  // error stream and a non-zero status.
  std::string refused;
};

// How long a launch waits, all told, for a running instance to take its connection, its
// message and answer; a frozen instance is then reported ("… não respondeu em 10 s").
inline constexpr std::chrono::milliseconds kHandoverWait{10'000};

// Hands the arguments to a running instance, or becomes the running instance. Fails when the
// folder is unsafe (not ours, or open to others) or the socket cannot be made.
Result<InstanceClaim> claim_single_instance(const std::vector<std::string>& args, const std::string& cwd,
                                            std::chrono::milliseconds wait = kHandoverWait);

// The hand-over message and its reading; nullopt for anything that is not one.
std::string handover_message(const std::vector<std::string>& args, const std::string& cwd);
struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};
std::optional<Handover> parse_handover(const std::string& text);

// True when the connected peer runs as our own user.
bool peer_is_same_user(int fd);

}  // namespace tavro::shell
