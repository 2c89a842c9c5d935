// The history: lists, search, stars, clearing, exports, and the cloud's summaries and answers.
#include "area.hpp"
#include "tavro/cloud/endpoints.hpp"
#include "tavro/commands/history_export_save.hpp"
#include "tavro/commands/history_queries.hpp"
#include "tavro/shell/download_target.hpp"

namespace tavro::commands {
namespace {

// The keys and kinds listed here must agree with what the handler reads: a key renamed on one side
// leaves args.opt_i64 asking for an argument the spec does not declare.
constexpr ArgSpec history_list_sessions_args[] = {kState, {"limit", ArgKind::OptI64}, {"offset", ArgKind::OptI64}};
CommandResult history_list_sessions(Call& call, const DecodedArgs& args) {
  // The commands:: prefix picks the query function of the enclosing namespace. The bare name would
  // find this handler, which hides the other and takes a Call, so the line would not compile; the
  // handlers below qualify their calls for the same reason.
  return commands::history_list_sessions(call.state(), args.opt_i64("limit"), args.opt_i64("offset"));
}

constexpr ArgSpec history_list_captures_args[] = {
    kState, {"sessionId", ArgKind::I64}, {"limit", ArgKind::OptI64}, {"offset", ArgKind::OptI64}};
CommandResult history_list_captures(Call& call, const DecodedArgs& args) {
  // With limit and offset left out the query starts at row 0 and takes a page of kMaxHistoryRows;
  // the session list above falls back to 100 rows instead.
  return commands::history_list_captures(call.state(), args.i64("sessionId"), args.opt_i64("limit"),
                                         args.opt_i64("offset"));
}

constexpr ArgSpec history_list_kind_args[] = {kState, {"kind", ArgKind::Text}, {"limit", ArgKind::OptI64}};
CommandResult history_list_kind(Call& call, const DecodedArgs& args) {
  return commands::history_list_kind(call.state(), args.text("kind"), args.opt_i64("limit"));
}

constexpr ArgSpec history_list_starred_args[] = {kState, {"limit", ArgKind::OptI64}};
CommandResult history_list_starred(Call& call, const DecodedArgs& args) {
  return commands::history_list_starred(call.state(), args.opt_i64("limit"));
}

constexpr ArgSpec history_search_args[] = {kState, {"query", ArgKind::Text}, {"limit", ArgKind::OptI64}};
// Unlike the other lists, this one is given the serial thread in kRows, so a slow query does not
// hold the main thread.
CommandResult history_search(Call& call, const DecodedArgs& args) {
  return commands::history_search(call.state(), args.text("query"), args.opt_i64("limit"));
}

constexpr ArgSpec history_set_starred_args[] = {kState, {"id", ArgKind::I64}, {"starred", ArgKind::Bool}};
// The wanted state is sent, not a toggle, so a repeated call with the same value asks for the same
// result.
CommandResult history_set_starred(Call& call, const DecodedArgs& args) {
  return commands::history_set_starred(call.state(), args.i64("id"), args.boolean("starred"));
}

constexpr ArgSpec history_clear_session_args[] = {kState, {"sessionId", ArgKind::I64}};
CommandResult history_clear_session(Call& call, const DecodedArgs& args) {
  return commands::history_clear_session(call.state(), args.i64("sessionId"));
}

constexpr ArgSpec history_clear_args[] = {kState};
CommandResult history_clear(Call& call, const DecodedArgs&) { return commands::history_clear(call.state()); }

constexpr ArgSpec history_export_args[] = {kApp, kState, {"sessionId", ArgKind::I64}, {"fmt", ArgKind::Text}};
CommandResult history_export(Call& call, const DecodedArgs& args) {
  return commands::history_export(call.state(), args.i64("sessionId"), args.text("fmt"));
}

constexpr ArgSpec history_export_save_args[] = {kState, {"sessionId", ArgKind::I64}, {"fmt", ArgKind::Text}};
CommandResult history_export_save(Call& call, const DecodedArgs& args) {
  // The folder is looked up on each call and handed in, so the saving code takes its destination
  // from a parameter.
  return commands::history_export_save(call.state(), args.i64("sessionId"), args.text("fmt"),
                                       shell::user_downloads_dir());
}

constexpr ArgSpec history_summarize_args[] = {kApp, {"sessionId", ArgKind::I64}, kState};
CommandResult history_summarize(Call& call, const DecodedArgs& args) {
  // account_tab(call) is handed down for the paths that end a session or describe a cloud error; a
  // summary that succeeds does not use it.
  return commands::history_summarize(call.state(), args.i64("sessionId"), account_tab(call),
                                     cloud::endpoints().api_base);
}

constexpr ArgSpec history_ask_args[] = {kApp, {"sessionId", ArgKind::I64}, kState, {"question", ArgKind::Text}};
CommandResult history_ask(Call& call, const DecodedArgs& args) {
  // Takes the same path as a summary, with the question added to the request body and nothing
  // stored afterwards.
  return commands::history_ask(call.state(), args.i64("sessionId"), args.text("question"), account_tab(call),
                               cloud::endpoints().api_base);
}

// Summaries and answers wait on the cloud, and an export reads a whole session: tasks.
constexpr CommandSpec kRows[] = {
    {"history_list_sessions", Runs::MainThread, history_list_sessions_args, history_list_sessions},
    {"history_list_captures", Runs::MainThread, history_list_captures_args, history_list_captures},
    {"history_list_kind", Runs::MainThread, history_list_kind_args, history_list_kind},
    {"history_list_starred", Runs::MainThread, history_list_starred_args, history_list_starred},
    {"history_search", Runs::SerialThread, history_search_args, history_search},
    {"history_set_starred", Runs::MainThread, history_set_starred_args, history_set_starred},
    {"history_clear_session", Runs::MainThread, history_clear_session_args, history_clear_session},
    {"history_clear", Runs::MainThread, history_clear_args, history_clear},
    {"history_export", Runs::Task, history_export_args, history_export},
    {"history_export_save", Runs::Task, history_export_save_args, history_export_save},
    {"history_summarize", Runs::Task, history_summarize_args, history_summarize},
    {"history_ask", Runs::Task, history_ask_args, history_ask},
};

}  // namespace

// The span points at kRows, which has static storage, so callers may keep it for the whole run. A
// new command needs its spec, its handler and a row there: the handlers have internal linkage and
// are reached through the table.
std::span<const CommandSpec> history_commands() { return kRows; }

}  // namespace tavro::commands
