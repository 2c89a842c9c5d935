/*
 * Joins the command lists of the separate areas into one table and finds commands in it by exact
 * name.
 */
#include "tavro/commands/command_table.hpp"

#include <vector>

#include "area.hpp"

namespace tavro::commands {
namespace {

std::vector<CommandSpec> join_areas() {
  std::vector<CommandSpec> table;
  for (auto area : {pipeline_commands(), shell_commands(), preference_commands(), vision_commands(),
                    translation_commands(), history_commands(), cloud_commands(), tutor_commands()})
    table.insert(table.end(), area.begin(), area.end());
  return table;
}

}  // namespace

std::span<const CommandSpec> command_table() {
  // Built on the first call and unchanged afterwards, so the pointers find_command returns stay
  // valid for work queued with them.
  static const std::vector<CommandSpec> table = join_areas();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  // If two areas share a name, the earlier one in join_areas wins.
  for (const auto& spec : command_table())
    if (spec.name == name) return &spec;
  return nullptr;
}

std::string not_built_text(std::string_view command) {
  return "ainda não disponível nesta versão: " + std::string(command);
}

}  // namespace tavro::commands
