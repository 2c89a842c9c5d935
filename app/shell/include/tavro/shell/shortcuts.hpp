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

// Why a shortcut could not be registered, after "falha ao registrar {shortcut}: ". Only a grab
// another X client holds is "already in use"; a session without an X display and a grab the
// server refused for another reason say so.
namespace texts {
inline constexpr std::string_view kRegisterFailed = "falha ao registrar {}: ";
inline constexpr std::string_view kShortcutTaken = "atalho já em uso";
inline constexpr std::string_view kNoX11Display =
    "sem display X11 (os atalhos globais precisam de uma sessão X11 ou do XWayland)";
inline constexpr std::string_view kNoKeycode = "a tecla não existe no teclado atual";
inline constexpr std::string_view kGrabRefused = "o servidor X recusou o atalho (erro {})";
inline constexpr std::string_view kGrabFailedUnknown = "o servidor X não confirmou o atalho";
// The desktop's GlobalShortcuts portal: "{}" is the registered line, then the trigger the desktop confirmed.
inline constexpr std::string_view kPortalBound = "{} (pelo portal do desktop: ";
inline constexpr std::string_view kPortalFailed = "portal de atalhos globais: {}; ficam os atalhos do X11";
}  // namespace texts

Result<std::string> to_accelerator(std::string_view shortcut_text);
// The same text in the GlobalShortcuts portal's trigger form ("CTRL+ALT+l").
Result<std::string> to_portal_trigger(std::string_view shortcut_text);
// The shortcut's id with the portal and its description there ("liga/desliga o overlay").
std::string_view portal_id(ShortcutAction action);
std::string_view portal_description(const ShortcutSpec& spec);
std::string fill(std::string_view templ, std::string_view value);

}  // namespace tavro::shell
