#pragma once
// The sign-in deep link tavro://auth?token=…: read with libcurl's URL parser, its token
// taken down the sign-in road. The token (the link's query) never reaches a log line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/cloud/sign_in_links.hpp"
#include "tavro/core/result.hpp"

namespace tavro::cloud {

inline constexpr std::string_view kDeepLinkScheme = "tavro";

struct ParsedLink {
  std::string scheme;  // lower case
  std::string host;    // as written; empty when the link has none ("tavro:auth?…")
  std::string query;   // raw, without "?"
  std::string shown;   // the link as given without its query, fragment and user part, for log lines
};

// nullopt when text is not a URL. A link without "//" is a URL without a host.
std::optional<ParsedLink> parse_link(std::string_view text);

// The value of the first pair called `name` of a form-encoded query (percent escapes decoded,
// "+" read as a blank; the bytes as decoded, never repaired), or nullopt when there is none.
std::optional<std::string> form_value(std::string_view query, std::string_view name);

// The token of one sign-in link: the scheme, the host (compared without case) and a token
// taken as the cloud wrote it. An empty token, one that is not UTF-8 once decoded, holds a
// control or format character (Unicode Cc, Cf, Zl, Zp) or begins or ends with white space is
// refused ("token inválido": a token is never trimmed or repaired into another one).
Result<std::string> auth_link_token(const ParsedLink& link);

// Checks one link and takes its token down the road sign_in_links.hpp describes.
Status<> handle_auth_link(const ParsedLink& link, SignInLinks& links, const SignInHooks& hooks);

// The arguments of a launch that are links of our scheme, in order.
std::vector<std::string> deep_links_in(const std::vector<std::string>& args);

// Overwrites the process's own argument memory of every link of our scheme among argv[1..],
// once they have been copied: /proc/PID/cmdline is readable by every local user, and a
// sign-in link carries its token for the whole session otherwise.
void wipe_deep_link_args(int argc, char** argv);

// Where links came from, which their log lines say.
enum class LinkSource { Launch, Delivered };

// The token of the last link among `links` that passes auth_link_token, or nullopt. Only that
// link counts, however many came at once: each one after it that fails gets its line (never
// its query), and the ones before it are not read, one line counting them.
std::optional<std::string> last_auth_token(const std::vector<std::string>& links, LinkSource source);

// A token last_auth_token chose, down the road of SignInLinks::take; a failure is a line.
// Reads and writes the secret store, so it belongs off the main loop (SignInLinkInbox).
void take_link_token(std::string token, LinkSource source, SignInLinks& sign_in, const SignInHooks& hooks);

}  // namespace tavro::cloud
