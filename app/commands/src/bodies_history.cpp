/*
 * Adapts the history commands and the lesson list to the app-layer functions that do the work.
 * Each body reads its keyed arguments, if it has any, passes them on with the application state
 * and returns the callee's result, error text included. Keys and accessor kinds must agree with
 * the command's argument list, because reading an undeclared key aborts the process.
 */
#include "bodies.hpp"
#include "tavro/app/history_commands.hpp"

namespace tavro::commands::bodies {
namespace {

// An expired cloud session sends the user to the account tab to sign in again.
cloud::ShowAccountTab account_tab(Call& call) {
  // Holds the call by reference, so the callback must not run after the Call is gone. The event is
  // emitted only when show_settings_window() answers true.
  return [&call] {
    if (call.windows().show_settings_window()) call.events().emit("ui:abrir-aba", Json("account"));
  };
}

}  // namespace

CommandResult history_list_sessions(Call& call, const DecodedArgs& args) {
  // An absent limit or offset travels on as nullopt, which leaves the default to the callee.
  return app::history_list_sessions(call.state(), args.opt_i64("limit"), args.opt_i64("offset"));
}

CommandResult history_list_captures(Call& call, const DecodedArgs& args) {
  return app::history_list_captures(call.state(), args.i64("sessionId"));
}

CommandResult history_list_kind(Call& call, const DecodedArgs& args) {
  return app::history_list_kind(call.state(), args.text("kind"), args.opt_i64("limit"));
}

CommandResult history_list_starred(Call& call, const DecodedArgs& args) {
  return app::history_list_starred(call.state(), args.opt_i64("limit"));
}

CommandResult history_search(Call& call, const DecodedArgs& args) {
  return app::history_search(call.state(), args.text("query"), args.opt_i64("limit"));
}

CommandResult history_set_starred(Call& call, const DecodedArgs& args) {
  return app::history_set_starred(call.state(), args.i64("id"), args.boolean("starred"));
}

CommandResult history_clear_session(Call& call, const DecodedArgs& args) {
  return app::history_clear_session(call.state(), args.i64("sessionId"));
}

CommandResult history_clear(Call& call, const DecodedArgs&) { return app::history_clear(call.state()); }

CommandResult history_export(Call& call, const DecodedArgs& args) {
  return app::history_export(call.state(), args.i64("sessionId"), args.text("fmt"));
}

CommandResult history_summarize(Call& call, const DecodedArgs& args) {
  // account_tab only builds the callback here; no window opens unless the callee runs it.
  return app::history_summarize(call.state(), args.i64("sessionId"), account_tab(call));
}

CommandResult history_ask(Call& call, const DecodedArgs& args) {
  return app::history_ask(call.state(), args.i64("sessionId"), args.text("question"), account_tab(call));
}

CommandResult tutor_list_lessons(Call& call, const DecodedArgs&) { return app::tutor_list_lessons(call.state()); }

}  // namespace tavro::commands::bodies
