#pragma once
// The tray menu as data: ids, labels in the interface language and accelerator texts. The GTK
// layer turns it into a menu; rebuilt whole on every change.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::shell {

struct TrayEntry {
  std::string id;  // empty for a separator
  std::string label;
  std::string accelerator;  // shown beside the label; empty when none
  bool separator() const { return id.empty(); }
};

// ui_lang "en" or "es" picks those labels; anything else Portuguese. With a pending version the
// update entry and a separator come first. Writes the hidden-tutor line when the tutor is off.
std::vector<TrayEntry> build_tray_entries(std::string_view ui_lang, bool tutor_enabled,
                                          const std::optional<std::string>& pending_version);

}  // namespace tavro::shell
