#pragma once
// Every command a page can invoke: its name, where it runs, its arguments in decoding order
// and its body.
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

enum class Mode {
  Sync,   // on the caller's thread, one at a time
  Async,  // a task of the asynchronous runtime
};

struct CommandSpec {
  std::string_view name;
  Mode mode;
  // Synchronous commands that wait on a pipeline join, the network or a model run on the
  // serial command thread instead of the caller's.
  bool serial;
  std::span<const ArgSpec> args;
  BodyFn body;
};

std::span<const CommandSpec> command_table();
// Exact, case-sensitive lookup; nullptr for a name that is not in the table.
const CommandSpec* find_command(std::string_view name);

// The rejection of a body whose subsystem is not in this build yet.
std::string not_built_text(std::string_view command);

}  // namespace tavro::commands
