/*
 * Lists the translation providers, stores the user's choice of one, and tells the interface
 * whether translation can run. What is in force comes from tavro::app, where MT_PROVIDER can
 * override the stored choice; a provider that came from there can be listed but is refused for
 * storing. set_active_mt writes the preferences first, then the shared config under its mutex,
 * then emits its events. Storing or removing a Gemini key emits the same readiness event, since
 * translator_ready can depend on that key.
 */
#include "tavro/commands/provider_choice.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "tavro/app/translation_in_force.hpp"
#include "tavro/build_config.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/cloud/whisper_catalog.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/mt/provider_prefs.hpp"
#include "tavro/platform/system.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::commands {
namespace {

struct ProviderRow {
  const char* id;
  const char* name;
  const char* tagline;
  bool requires_key;
};

constexpr ProviderRow kProviders[] = {
    {"tavro-cloud", "Tavro Cloud", "Tradução premium na nossa nuvem.", false},
    {"local", "Local · no seu Mac",
     "Roda 100% no seu Mac. Sem rede, sem conta, sem instalar nada além de um arquivo.", false},
};

// Texts that name the operating system, kept together for review.
constexpr const char* kSystemName = "Linux";

// An id it does not know also counts as available, so set_active_mt tests known first.
bool available(std::string_view id) { return id != "local"; }

// The providers that only MT_PROVIDER chooses. Listed while in force, never stored.
constexpr ProviderRow kEnvProviders[] = {
    {"gemini", "Gemini", "Escolhido por MT_PROVIDER: traduz pelo Google Gemini com a sua chave.", true},
    {"ollama", "Ollama", "Escolhido por MT_PROVIDER: traduz pelo servidor Ollama deste computador.", false},
};

// Null both when MT_PROVIDER gives no provider and when it names one outside kEnvProviders, such
// as tavro-cloud; callers test the pointer before use.
const ProviderRow* env_row() {
  const auto id = app::mt_provider_from_env();
  if (!id) return nullptr;
  for (const auto& row : kEnvProviders)
    if (*id == row.id) return &row;
  return nullptr;
}

}  // namespace

Json to_json(const MtProviderInfo& p) {
  Json j = Json::object();
  j["id"] = p.id;
  j["name"] = p.name;
  j["tagline"] = p.tagline;
  j["requires_key"] = p.requires_key;
  j["active"] = p.active;
  j["available"] = p.available;
  return j;
}

std::vector<MtProviderInfo> list_mt_providers() {
  const std::string active = app::mt_provider_in_force();
  std::vector<MtProviderInfo> out;
  for (const auto& row : kProviders)
    out.push_back({row.id, row.name, row.tagline, row.requires_key, active == row.id, available(row.id)});
  if (const ProviderRow* row = env_row(); row && row->id == active)
    out.push_back({row->id, row->name, row->tagline, row->requires_key, true, true});
  return out;
}

bool translator_ready() {
  const std::string provider = app::mt_provider_in_force();
  if (provider == "tavro-cloud") {
    // Every translation needs the session; an unreadable keyring holds none.
    auto token = cloud::load_session_token();
    return token && *token && !(*token)->empty();
  }
  if (provider == "gemini") return app::has_gemini_key();
  // Being chosen is enough here: no request is made to the server.
  if (provider == "ollama") return true;
  // The stored model name becomes a path: only a plain name may name a file in the folder.
  const auto file = data_file(mt::mt_model_for("local"));
  std::error_code ec;
  // An unusable name gives no path and so false; the error_code overload turns a filesystem error
  // into false where the other one would throw.
  return file && std::filesystem::exists(*file, ec);
}

void emit_translator_ready(EventSink& events) { events.emit("mt:pronto", Json(translator_ready())); }

Status<> set_active_mt(app::AppState& state, std::string_view provider, std::string_view model) {
  const std::string id(provider);
  const bool known = std::any_of(std::begin(kProviders), std::end(kProviders),
                                 [&](const ProviderRow& row) { return id == row.id; });
  // Has to come before the general MT_PROVIDER refusal: with MT_PROVIDER=gemini, choosing gemini
  // gets this text about MT_MODEL, while choosing tavro-cloud gets the one below.
  if (const ProviderRow* row = env_row(); !known && row && id == row->id)
    return fail(id + " vem de MT_PROVIDER e não é salvo: troque o modelo com MT_MODEL");
  // MT_PROVIDER holds for the whole run: a choice here could neither take effect nor be
  // stored behind the user's back for a later run, so nothing changes and the user hears why.
  if (const auto env = app::mt_provider_from_env())
    return fail("MT_PROVIDER=" + excerpt(*env) + " escolhe o tradutor nesta execução — nada foi trocado. Pra escolher "
                "aqui, abra o Tavro sem MT_PROVIDER.");
  if (!known) return fail("provider desconhecido: " + excerpt(id));
  if (!available(id)) return fail("indisponivel: " + excerpt(id) + " ainda nao esta disponivel neste sistema");
  if (auto r = mt::write_active_mt_provider(id); !r) return fail("salvar provider: " + r.error());
  if (auto r = mt::write_mt_model_pref(id, model); !r) return fail("salvar modelo: " + r.error());
  {
    // Provider and model change under one lock, so a reader holding it does not see the new
    // provider with the old model. The block ends before the events, which go out unlocked.
    std::lock_guard lock(state.config_mutex);
    state.config.mt_provider = id;
    state.config.mt_model = std::string(model);
  }
  state.events.emit("mt:changed", Json(nullptr));
  emit_translator_ready(state.events);
  return {};
}

std::string get_diagnostico() {
  const std::uint64_t bytes = total_memory_bytes();
  // The shift rounds down to whole GiB: 8200000000 bytes print as 7. A size reported as 0 prints
  // as 16.
  const std::uint64_t gib = bytes == 0 ? 16 : (bytes >> 30);
  const std::string provider = app::mt_provider_in_force();
  std::string out = std::string("Tavro ") + build::kVersion + "\n";
  out += std::string(kSystemName) + " · " + std::to_string(gib) + " GB RAM\n";
  out += "Tradutor: " + provider + " (" + app::mt_model_in_force(provider) + ")";
  if (!translator_ready()) out += " — NAO configurado";
  out += "\nAudio: " + cloud::active_whisper_model().value_or("nenhum");
  return out;
}

Status<> set_gemini_key(app::AppState& state, std::string_view key, const app::GeminiProbeOptions& options) {
  auto r = app::prove_and_store_gemini_key(key, options);
  // A key that was not proved and stored returns its error without an event.
  if (!r) return r;
  emit_translator_ready(state.events);
  return {};
}

Status<> delete_gemini_key(app::AppState& state) {
  auto r = app::remove_gemini_key();
  if (!r) return r;
  // Readiness is worked out again and not assumed false: a provider other than gemini does not
  // depend on this key.
  emit_translator_ready(state.events);
  return {};
}

}  // namespace tavro::commands
