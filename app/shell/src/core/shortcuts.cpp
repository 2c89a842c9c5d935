/*
 * Translates shortcut texts for the two ways of registering them, and fills the message templates.
 * to_accelerator does the parsing and checking; to_portal_trigger rewrites its result, so both
 * accept the same texts and fail with the same errors.
 */
#include "tavro/shell/shortcuts.hpp"

#include <vector>
#include "tavro/core/unicode.hpp"

namespace tavro::shell {

std::string fill(std::string_view templ, std::string_view value) {
  std::string out(templ);
  // Just the first "{}" is replaced; one inside value is left as it is.
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

Result<std::string> to_accelerator(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Empty pieces are kept, so parts has at least one element and back() below is valid. An empty
  // text ends as an unknown key.
  while (true) {
    auto plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto m = parts[i];
    if (m == "Control" || m == "Ctrl" || m == "CmdOrCtrl" || m == "CommandOrControl") out += "<Control>";
    else if (m == "Alt") out += "<Alt>";
    else if (m == "Shift") out += "<Shift>";
    else if (m == "Super" || m == "Meta") out += "<Super>";
    else return fail("modificador desconhecido: " + excerpt(m));
  }
  // The last part must be a key: "Control+Alt" fails on "Alt". KeyL and L both give l, Digit5 and
  // 5 both give 5.
  std::string_view key = parts.back();
  if (key.size() == 4 && key.substr(0, 3) == "Key" && key[3] >= 'A' && key[3] <= 'Z') {
    out += static_cast<char>(key[3] - 'A' + 'a');
  } else if (key.size() == 6 && key.substr(0, 5) == "Digit" && key[5] >= '0' && key[5] <= '9') {
    out += key[5];
  } else if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) {
    out += static_cast<char>(key[0] >= 'A' && key[0] <= 'Z' ? key[0] - 'A' + 'a' : key[0]);
  } else {
    return fail("tecla desconhecida: " + excerpt(key));
  }
  return out;
}

Result<std::string> to_portal_trigger(std::string_view text) {
  auto accel = to_accelerator(text);
  if (!accel) return accel;
  std::string out;
  std::string_view rest = *accel;
  // Each round takes one bracketed name: from "<Control><Alt>l" come CTRL+ and ALT+, and the
  // remaining l completes "CTRL+ALT+l".
  while (!rest.empty() && rest.front() == '<') {
    const auto close = rest.find('>');
    std::string name(rest.substr(1, close - 1));
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    out += (name == "CONTROL" ? std::string("CTRL") : name == "SUPER" ? std::string("LOGO") : name) + "+";
    rest.remove_prefix(close + 1);
  }
  return out + std::string(rest);
}

std::string_view portal_id(ShortcutAction action) {
  switch (action) {
    case ShortcutAction::ToggleOverlay: return "toggle-overlay";
    case ShortcutAction::Pause: return "pause";
    case ShortcutAction::Snip: return "snip";
    case ShortcutAction::Repeat: return "repeat";
  }
  return "";
}

std::string_view portal_description(const ShortcutSpec& spec) {
  std::string_view d = spec.registered_line;
  // Drops the placeholder and its space, three characters, as the portal's description carries no
  // key label.
  if (d.rfind("{} ", 0) == 0) d.remove_prefix(3);
  return d;
}

}  // namespace tavro::shell
