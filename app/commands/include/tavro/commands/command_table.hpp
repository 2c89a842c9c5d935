#pragma once
// Every command a page can invoke: its name, where it runs, its arguments in decoding order
// and its body. Each area's file (src/<area>_commands.cpp) holds its rows, its argument lists
// and its bodies; the table joins the areas.
#include <span>
#include <string>
#include <string_view>

#include "tavro/commands/args.hpp"
#include "tavro/commands/context.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::commands {

using CommandResult = Result<Json, std::string>;
using BodyFn = CommandResult (*)(Call& call, const DecodedArgs& args);

// Where a command's body runs.
enum class Runs {
  // At once on the thread that received the invoke (the main thread in the program), or
  // behind its lane's earlier commands while that lane has work. For bodies that answer from
  // memory or a small file and never wait.
  MainThread,
  // On its lane's thread, one at a time in arrival order, while the windows keep painting:
  // bodies that wait on a pipeline join, a long query, the network or a model, and whose
  // order against each other matters.
  SerialThread,
  // A task on a thread of its own, side by side with any other: long waits whose order does
  // not matter.
  Task,
};

struct CommandSpec {
  std::string_view name;
  Runs runs;
  std::span<const ArgSpec> args;  // in decoding order, injected kinds at their place
  BodyFn body;
  Lane lane = Lane::Shared;  // where a synchronous command keeps its order
};

std::span<const CommandSpec> command_table();
// Exact, case-sensitive lookup; nullptr for a name that is not in the table.
const CommandSpec* find_command(std::string_view name);

// The rejection of a body whose subsystem is not in this build yet.
std::string not_built_text(std::string_view command);

}  // namespace tavro::commands
