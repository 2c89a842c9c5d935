#pragma once
// What the area files of the command table share: the injected arguments, the two common
// answers, and each area's rows.
#include <span>

#include "tavro/cloud/expired_session.hpp"
#include "tavro/commands/command_table.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::commands {

// Injected arguments stand at their place in an argument list and never fail to decode.
inline constexpr ArgSpec kState{"", ArgKind::State};
inline constexpr ArgSpec kApp{"", ArgKind::App};
inline constexpr ArgSpec kWindow{"", ArgKind::Window};

// The answer of a command that only writes: JSON null, or the write's error text.
inline CommandResult null_unless_failed(Status<> s) {
  if (!s) return fail(std::move(s).error());
  return Json(nullptr);
}

// The answer of a command whose subsystem is not in this build yet.
inline CommandResult not_built(const Call& call) { return fail(not_built_text(call.command)); }

// An expired or missing cloud session sends the user to the account tab to sign in again.
inline cloud::ShowAccountTab account_tab(Call& call) {
  return [&call] {
    if (call.windows().show_settings_window()) call.events().emit("ui:abrir-aba", Json("account"));
  };
}

// The rows of each area, in table order.
std::span<const CommandSpec> pipeline_commands();
std::span<const CommandSpec> shell_commands();
std::span<const CommandSpec> preference_commands();
std::span<const CommandSpec> vision_commands();
std::span<const CommandSpec> translation_commands();
std::span<const CommandSpec> history_commands();
std::span<const CommandSpec> cloud_commands();
std::span<const CommandSpec> tutor_commands();

}  // namespace tavro::commands
