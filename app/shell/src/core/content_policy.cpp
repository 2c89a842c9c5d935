/*
 * Decides what a page may load and which windows may run window operations. The fixed policy is
 * extended per page with script hashes, while a window operation has to pass a name lookup, an
 * origin check and a match of the window's label against a pattern list.
 */
#include "tavro/shell/content_policy.hpp"

#include <string>
#include <vector>

#include "tavro/core/unicode.hpp"

namespace tavro::shell {
namespace {

// The command bridge is WebKit's message handler, reachable from the app's own scheme; its
// http form on a local host name is listed too, and the asset-protocol origins are left out
// because no such protocol exists here.
constexpr std::string_view kPolicy =
    "default-src 'self' tavro-app: http://tavro-app.localhost; "
    "script-src 'self' 'unsafe-inline'; "
    "style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' tavro-app: http://tavro-app.localhost; "
    "img-src 'self' data:";

constexpr std::string_view kPatterns[] = {"overlay", "settings", "snip", "snip-*", "tutor", "vision-card"};

struct OpName {
  std::string_view name;
  WindowOp op;
};
constexpr OpName kOps[] = {
    {"window.close", WindowOp::Close},           {"window.hide", WindowOp::Hide},
    {"window.show", WindowOp::Show},             {"window.set_focus", WindowOp::SetFocus},
    {"window.start_dragging", WindowOp::StartDragging}, {"window.toggle_maximize", WindowOp::ToggleMaximize},
};

// A star stands for any run of characters, the empty one included, by trying each split in turn;
// other characters must match exactly. "snip-*" accepts "snip-2" but not "snip", which is why that
// label has a pattern of its own.
bool glob(std::string_view p, std::string_view s) {
  if (p.empty()) return s.empty();
  if (p.front() == '*') {
    for (std::size_t i = 0; i <= s.size(); ++i) {
      if (glob(p.substr(1), s.substr(i))) return true;
    }
    return false;
  }
  return !s.empty() && p.front() == s.front() && glob(p.substr(1), s.substr(1));
}

}  // namespace

std::string_view content_security_policy() { return kPolicy; }

std::string policy_for_page(std::string_view policy, std::string_view script_hashes) {
  const auto hashes = split_white_space(script_hashes);
  std::string out;
  std::size_t start = 0;
  // After the last directive start is policy.size() + 1, which ends the loop. Empty pieces, such
  // as the one after a closing semicolon, are dropped.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto words = split_white_space(trim(policy.substr(start, end - start)));
    start = end + 1;
    if (words.empty()) continue;
    std::vector<std::string_view> sources(words.begin() + 1, words.end());
    // Once a hash is present, browsers that know hashes ignore 'unsafe-inline' in script-src, so
    // inline scripts must match one. 'self' is added when missing so that the app's script files
    // keep loading.
    if (words[0] == "script-src" && !hashes.empty()) {
      bool has_self = false;
      for (auto s : sources) has_self = has_self || s == "'self'";
      if (!has_self) sources.push_back("'self'");
      sources.insert(sources.end(), hashes.begin(), hashes.end());
    }
    if (!out.empty()) out += "; ";
    out += words[0];
    for (auto s : sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

bool label_matches(std::string_view pattern, std::string_view label) { return glob(pattern, label); }

bool label_has_capability(std::string_view label) {
  for (auto p : kPatterns) {
    if (glob(p, label)) return true;
  }
  return false;
}

// A known operation needs both the app origin and a listed label; its refusal reads differently
// from that of an unknown name.
Result<WindowOp> check_window_op(std::string_view name, std::string_view label, bool from_app_origin) {
  for (const auto& o : kOps) {
    if (o.name != name) continue;
    if (from_app_origin && label_has_capability(label)) return o.op;
    return fail("Command " + excerpt(name) + " not allowed by ACL");
  }
  return fail("Command " + excerpt(name) + " not found");
}

}  // namespace tavro::shell
