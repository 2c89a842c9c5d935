#pragma once
// The content security policy sent with every page, and the capability that says which of
// the shell's own window operations a page may call, by the label of its window.
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"

namespace tavro::shell {

std::string_view content_security_policy();
// The policy with a page's script hash sources added to "script-src".
std::string policy_for_page(std::string_view policy, std::string_view script_hashes);

// A glob over a window label: "*" matches any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);
bool label_has_capability(std::string_view label);

// The shell operations a page can reach through __TAVRO__.window.
enum class WindowOp { Close, Hide, Show, SetFocus, StartDragging, ToggleMaximize };
// Checks an operation by its full name ("window.close") for a window and the page's origin;
// answers the operation, or "Command {name} not found" / "Command {name} not allowed by ACL".
Result<WindowOp> check_window_op(std::string_view name, std::string_view label, bool from_app_origin);

}  // namespace tavro::shell
