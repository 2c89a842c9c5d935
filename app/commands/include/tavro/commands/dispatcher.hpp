#pragma once
// The one way pages reach native code: a named command with a JSON object of arguments,
// answered exactly once with a JSON value or an error text.
#include <functional>
#include <string>
#include <string_view>

#include "tavro/commands/context.hpp"
#include "tavro/commands/decode.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::commands {

// Receives the answer: the value to resolve with, or the text to reject with. Called once,
// on whichever thread ran the body.
using Reply = std::function<void(Result<Json, std::string>)>;

// Looks the command up and runs it: synchronous commands on the calling thread (or the
// serial command thread), asynchronous ones as a task that replies later. Answers false
// for a name that is not in the table and leaves the reply untouched; the caller then
// rejects with not_found_text.
bool invoke_handler(CommandContext& ctx, std::string_view command, InvokeBody args,
                    std::string_view window_label, Reply reply);

// "Command {command} not found".
std::string not_found_text(std::string_view command);
// The answer of a command whose task thread could not be made.
std::string no_task_text(std::string_view command);

// invoke_handler, rejecting an unknown name itself.
void dispatch_command(CommandContext& ctx, std::string_view command, InvokeBody args,
                      std::string_view window_label, Reply reply);

}  // namespace tavro::commands
