#pragma once
// The four global shortcuts: their texts, labels and log lines, and the translation of a
// shortcut text ("Control+Alt+KeyL") into the accelerator form keybinder reads ("<Control><Alt>l").
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"

namespace tavro::shell {

enum class ShortcutAction { ToggleOverlay, Pause, Snip, Repeat };

struct ShortcutSpec {
  std::string_view text;
  std::string_view label;
  ShortcutAction action;
  std::string_view registered_line;  // "{}" is the label
  std::string_view invalid_line;     // "{}" is the parser's error
};

inline constexpr ShortcutSpec kShortcuts[] = {
    {"Control+Alt+KeyL", "Ctrl+Alt+L", ShortcutAction::ToggleOverlay, "{} liga/desliga o overlay",
     "combinação inválida: {}"},
    {"Control+Alt+KeyP", "Ctrl+Alt+P", ShortcutAction::Pause, "{} pausa/retoma a captura", "combinação inválida: {}"},
    {"Control+Alt+KeyT", "Ctrl+Alt+T", ShortcutAction::Snip, "{} ativa Vision snip", "vision combinação inválida: {}"},
    {"Control+Alt+KeyR", "Ctrl+Alt+R", ShortcutAction::Repeat, "{} repete Vision em região travada",
     "vision repeat inválida: {}"},
};

Result<std::string> to_accelerator(std::string_view shortcut_text);
std::string fill(std::string_view templ, std::string_view value);

}  // namespace tavro::shell
