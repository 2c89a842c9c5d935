#pragma once
// The translation provider choice as the pages see it: the provider list, changing the
// choice, whether the translator is ready, the support diagnostic, and the Gemini key
// commands (which tell the pages when readiness may have changed).
#include <string>
#include <string_view>
#include <vector>

#include "tavro/app/app_state.hpp"
#include "tavro/app/gemini_key.hpp"
#include "tavro/core/event_sink.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::commands {

struct MtProviderInfo {
  std::string id;
  std::string name;
  std::string tagline;
  bool requires_key = false;
  bool active = false;
  bool available = false;
};
Json to_json(const MtProviderInfo& p);

// Table order; `active` against the provider in force read once. A provider that only
// MT_PROVIDER chooses (gemini, ollama) follows the table's rows while it is in force.
std::vector<MtProviderInfo> list_mt_providers();

// Whether a translation could run now with the provider in force: the cloud with a session
// token, Gemini with its key, Ollama always; for an unknown id, whether the local engine's
// model file is in the data folder. Reads the keyring and the disk on every call.
bool translator_ready();
// Emits `mt:pronto` with translator_ready().
void emit_translator_ready(EventSink& events);

// Stores the choice, updates the running configuration (unless MT_PROVIDER holds over it),
// emits `mt:changed` then `mt:pronto`. Answers the page's error texts.
Status<> set_active_mt(app::AppState& state, std::string_view provider, std::string_view model);

// The page command `mt_local_disponivel`: there is no local engine on this platform,
// whatever the data folder holds.
inline bool mt_local_disponivel() { return false; }

// Four lines for the support e-mail, joined by LF.
std::string get_diagnostico();

// Page commands of the Gemini key. The two that change the key emit `mt:pronto` on success.
Status<> set_gemini_key(app::AppState& state, std::string_view key, const app::GeminiProbeOptions& options = {});
Status<> delete_gemini_key(app::AppState& state);

}  // namespace tavro::commands
