#include "tavro/commands/dispatcher.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "tavro/commands/command_table.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::commands {
namespace {

// Guarantees the page one answer per handled invoke, whatever path the body takes.
class ReplyOnce {
 public:
  explicit ReplyOnce(Reply r) : reply_(std::move(r)) {}
  void send(Result<Json, std::string> answer) {
    if (sent_.exchange(true)) return;
    if (reply_) reply_(std::move(answer));
  }

 private:
  Reply reply_;
  std::atomic<bool> sent_{false};
};

// A value that cannot be written as JSON (a text that is not UTF-8) is refused with the
// writer's own message instead of reaching the page half-written.
Result<Json, std::string> checked(Json value) {
  try {
    (void)value.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string(e.what()));
  }
  return value;
}

void run_command(CommandContext& ctx, const CommandSpec& spec, const InvokeBody& args, const std::string& window,
                 ReplyOnce& reply) {
  try {
    auto decoded = decode_args(spec.name, spec.args, args);
    if (!decoded) {
      reply.send(fail(std::move(decoded).error()));
      return;
    }
    Call call{ctx, std::string(spec.name), window};
    auto answer = spec.body(call, *decoded);
    if (!answer) {
      reply.send(fail(std::move(answer).error()));
      return;
    }
    reply.send(checked(std::move(*answer)));
  } catch (const std::exception& e) {
    diag("commands", std::string(spec.name) + " falhou: " + e.what());
    reply.send(fail(std::string(e.what())));
  } catch (...) {
    diag("commands", std::string(spec.name) + " falhou");
    reply.send(fail(std::string(spec.name) + " falhou"));
  }
}

}  // namespace

std::string no_task_text(std::string_view command) {
  return "não foi possível iniciar " + std::string(command) + ": sem recursos para uma nova tarefa";
}

std::string not_found_text(std::string_view command) { return "Command " + excerpt(command) + " not found"; }

bool invoke_handler(CommandContext& ctx, std::string_view command, InvokeBody args, std::string_view window_label,
                    Reply reply) {
  const CommandSpec* spec = find_command(command);
  if (!spec) return false;
  auto once = std::make_shared<ReplyOnce>(std::move(reply));
  // A synchronous command never overtakes an earlier one of its lane: while that lane still
  // has work, a main-thread command queues behind it (its body is safe on any thread). The
  // other lane's waits hold it up in nothing.
  SerialRunner& lane = ctx.lane(spec->lane);
  if (spec->runs == Runs::MainThread && lane.idle()) {
    run_command(ctx, *spec, args, std::string(window_label), *once);
    return true;
  }
  auto body = [&ctx, spec, args = std::move(args), window = std::string(window_label), once] {
    run_command(ctx, *spec, args, window, *once);
  };
  if (spec->runs != Runs::Task) {
    lane.post(std::move(body));
  } else if (!ctx.tasks.spawn(std::move(body))) {
    once->send(fail(no_task_text(spec->name)));
  }
  return true;
}

void dispatch_command(CommandContext& ctx, std::string_view command, InvokeBody args, std::string_view window_label,
                      Reply reply) {
  // invoke_handler only consumes the reply when it handles the command.
  auto shared = std::make_shared<Reply>(std::move(reply));
  const bool handled =
      invoke_handler(ctx, command, std::move(args), window_label, [shared](Result<Json, std::string> r) {
        if (*shared) (*shared)(std::move(r));
      });
  if (!handled && *shared) (*shared)(fail(not_found_text(command)));
}

}  // namespace tavro::commands
