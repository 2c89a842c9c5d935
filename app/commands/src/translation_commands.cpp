// The translation provider choice, the translator's readiness and the Gemini key.
#include "area.hpp"
#include "tavro/app/gemini_key.hpp"
#include "tavro/commands/provider_choice.hpp"

namespace tavro::commands {
namespace {

constexpr ArgSpec set_active_mt_args[] = {{"provider", ArgKind::Text}, {"model", ArgKind::Text}, kState, kApp};
// The prefix commands:: picks the function that does the work; the bare name would find this
// handler first. The same holds for the other handlers here that share a name with the function
// they call.
CommandResult set_active_mt(Call& call, const DecodedArgs& args) {
  return null_unless_failed(commands::set_active_mt(call.state(), args.text("provider"), args.text("model")));
}

// Starting from an explicit array makes an empty provider list reach the page as [] and not as
// null.
CommandResult list_mt_providers(Call&, const DecodedArgs&) {
  Json out = Json::array();
  for (const auto& row : commands::list_mt_providers()) out.push_back(to_json(row));
  return out;
}

// The setup checklist asks the same function for its cloud, Gemini and offline rows, but for
// Ollama it probes the server instead, so the two answers can differ there.
CommandResult get_tradutor_pronto(Call&, const DecodedArgs&) { return Json(commands::translator_ready()); }

CommandResult mt_local_disponivel(Call&, const DecodedArgs&) { return Json(commands::mt_local_disponivel()); }

CommandResult get_diagnostico(Call&, const DecodedArgs&) { return Json(commands::get_diagnostico()); }

CommandResult has_gemini_key(Call&, const DecodedArgs&) { return Json(app::has_gemini_key()); }

constexpr ArgSpec set_gemini_key_args[] = {{"key", ArgKind::Text}, kApp};
// This body runs on a task thread while the other rows here run on the main thread, so whatever is
// added to it must not rely on being on the main thread.
CommandResult set_gemini_key(Call& call, const DecodedArgs& args) {
  return null_unless_failed(commands::set_gemini_key(call.state(), args.text("key")));
}

constexpr ArgSpec delete_gemini_key_args[] = {kApp};
CommandResult delete_gemini_key(Call& call, const DecodedArgs&) {
  return null_unless_failed(commands::delete_gemini_key(call.state()));
}

// Setting a key proves it with a request to Gemini first: a task.
constexpr CommandSpec kRows[] = {
    {"set_active_mt", Runs::MainThread, set_active_mt_args, set_active_mt},
    {"list_mt_providers", Runs::MainThread, {}, list_mt_providers},
    {"get_tradutor_pronto", Runs::MainThread, {}, get_tradutor_pronto},
    {"mt_local_disponivel", Runs::MainThread, {}, mt_local_disponivel},
    {"get_diagnostico", Runs::MainThread, {}, get_diagnostico},
    {"has_gemini_key", Runs::MainThread, {}, has_gemini_key},
    {"set_gemini_key", Runs::Task, set_gemini_key_args, set_gemini_key},
    {"delete_gemini_key", Runs::MainThread, delete_gemini_key_args, delete_gemini_key},
};

}  // namespace

// The span points into a constant table that lives as long as the program, so callers may keep it.
std::span<const CommandSpec> translation_commands() { return kRows; }

}  // namespace tavro::commands
