#pragma once
// One running program per user: the first launch listens on a Unix socket in an owner-only
// folder of $XDG_RUNTIME_DIR; a later launch hands its arguments over as JSON and ends.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::shell {

// $XDG_RUNTIME_DIR/tavro/instance.sock, else /tmp/tavro-{uid}/instance.sock.
std::filesystem::path instance_socket_path();

struct InstanceClaim {
  int listen_fd = -1;     // the first instance's listening socket (non-blocking)
  bool handed_over = false;  // another instance took our arguments: end now
};

// Hands the arguments to a running instance, or becomes the running instance. Fails when the
// folder is unsafe (not ours, or open to others) or the socket cannot be made.
Result<InstanceClaim> claim_single_instance(const std::vector<std::string>& args, const std::string& cwd);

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
