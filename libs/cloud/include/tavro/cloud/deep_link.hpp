#pragma once
// The sign-in deep link tavro://auth?token=…: read with libcurl's URL parser, its token
// stored as the session token. The token (the link's query) never reaches a log line.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/json.hpp"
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

// Brings the settings window forward at its account tab (the shell's; may be empty).
using ShowAccount = std::function<void()>;

// Checks one link (the host compared without case), stores its token and shows the account
// tab. An empty token, or one that is not UTF-8 once decoded or holds a control or format
// character (Unicode Cc, Cf, Zl, Zp), is refused and nothing changes.
Status<> handle_auth_link(const ParsedLink& link, const ShowAccount& show_account);

// The arguments of a launch that are links of our scheme, in order.
std::vector<std::string> deep_links_in(const std::vector<std::string>& args);

// Overwrites the process's own argument memory of every link of our scheme among argv[1..],
// once they have been copied: /proc/PID/cmdline is readable by every local user, and a
// sign-in link carries its token for the whole session otherwise.
void wipe_deep_link_args(int argc, char** argv);

// Handles the links a process was launched with, writing one line per link and per failure.
void handle_launch_links(const std::vector<std::string>& args, const ShowAccount& show_account);

// Handles one delivery of links (a JSON array of URL texts, as a second launch hands them
// over), each on its own: an entry that is not a URL text gets its line and the rest go on.
// A payload that is not an array is dropped without a line.
void on_deep_link_urls(const Json& payload, const ShowAccount& show_account);

}  // namespace tavro::cloud
