// The vendor's cloud: sign-in, the cases page, updates and the model catalogues and downloads.
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "area.hpp"
#include "tavro/commands/provider_choice.hpp"
#include "tavro/app/app_state.hpp"
#include "tavro/app/translation_in_force.hpp"
#include "tavro/build_config.hpp"
#include "tavro/cloud/endpoints.hpp"
#include "tavro/cloud/mt_catalog.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/cloud/sign_in.hpp"
#include "tavro/cloud/sign_in_links.hpp"
#include "tavro/cloud/update_commands.hpp"
#include "tavro/cloud/whisper_catalog.hpp"
#include "tavro/cloud/whisper_download.hpp"
#include "tavro/cloud/whisper_download_record.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/mt/provider_prefs.hpp"
#include "tavro/platform/system.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::commands {
namespace {

constexpr ArgSpec request_login_link_args[] = {{"email", ArgKind::Text}};
CommandResult request_login_link(Call&, const DecodedArgs& args) {
  return null_unless_failed(cloud::request_login_link(args.text("email"), cloud::endpoints().api_base));
}

constexpr ArgSpec sign_out_args[] = {kApp};
// Without the session the cloud translates nothing: the pages hear that readiness changed.
CommandResult sign_out(Call& call, const DecodedArgs&) {
  auto r = cloud::sign_out();
  if (r) emit_translator_ready(call.events());
  return null_unless_failed(std::move(r));
}

// Whether a session token is stored, so the account tab offers either the sign-in or the
// sign-out; an unreadable keyring holds none that anything could use.
CommandResult has_session(Call&, const DecodedArgs&) {
  auto token = cloud::load_session_token();
  return Json(token && *token && !(*token)->empty());
}

// A sign-in link that came unasked waits for the user's word on the account tab: whether one
// waits ({replaces}: it would take a signed-in account's place), and the user's answer. The
// answer reaches the secret store, so it runs as a task.
CommandResult get_pending_sign_in(Call&, const DecodedArgs&) {
  auto pending = cloud::sign_in_links().pending();
  return pending ? Json{{"replaces", pending->replaces}} : Json(nullptr);
}

constexpr ArgSpec answer_sign_in_link_args[] = {{"accept", ArgKind::Bool}};
CommandResult answer_sign_in_link(Call& call, const DecodedArgs& args) {
  auto& links = cloud::sign_in_links();
  if (args.boolean("accept")) {
    if (auto r = links.accept(); !r) return fail(r.error());
    emit_translator_ready(call.events());
  } else if (!links.reject()) {
    return fail("nenhum link de acesso esperando");
  }
  call.events().emit(cloud::kSignInLinkEvent, Json(nullptr));
  return Json(nullptr);
}

constexpr ArgSpec open_casos_page_args[] = {kApp, {"lang", ArgKind::OptText}};
CommandResult open_casos_page(Call&, const DecodedArgs& args) {
  return null_unless_failed(cloud::open_casos_page(args.opt_text("lang"), open_url, cloud::endpoints().site_base));
}

// The vendor's site and support address as the build set them, for the settings page's
// about section: {site, email}.
CommandResult get_contact_info(Call&, const DecodedArgs&) {
  Json j = Json::object();
  j["site"] = cloud::endpoints().site_base;
  j["email"] = build::kSupportEmail;
  return j;
}

Json update_or_null(const std::optional<cloud::UpdateInfo>& u) { return u ? cloud::to_json(*u) : Json(nullptr); }

constexpr ArgSpec update_check_args[] = {kApp};
CommandResult update_check(Call&, const DecodedArgs&) {
  auto found = cloud::check_for_update(cloud::updater_settings());
  if (!found) return fail(std::move(found).error());
  return update_or_null(*found);
}

// A successful install starts the new program in this one's place, so it never answers.
constexpr ArgSpec update_install_args[] = {kApp};
CommandResult update_install(Call& call, const DecodedArgs&) {
  return null_unless_failed(cloud::install_update(cloud::updater_settings(), call.events(), cloud::restart_self));
}

constexpr ArgSpec update_abrir_args[] = {kApp};
CommandResult update_abrir(Call& call, const DecodedArgs&) {
  if (call.windows().show_settings_window()) call.events().emit(cloud::kUpdateShowEvent, Json(nullptr));
  return Json(nullptr);
}

CommandResult update_pendente(Call&, const DecodedArgs&) { return update_or_null(cloud::pending_update()); }

// Each row also says why its last download failed (null when none did, or a new try runs), so
// a page opened after the failure still shows it.
CommandResult list_whisper_models(Call&, const DecodedArgs&) {
  Json out = Json::array();
  for (const auto& row : cloud::whisper_catalogue()) {
    Json j = cloud::to_json(row);
    auto record = cloud::whisper_download_record(row.id);
    j["download_error"] = record && !record->failure.empty() ? Json(record->failure) : Json(nullptr);
    out.push_back(std::move(j));
  }
  return out;
}

void use_whisper_model(app::AppState& state, const std::string& id) {
  std::lock_guard lock(state.config_mutex);
  state.config.whisper_model_id = id;
}

constexpr ArgSpec set_active_whisper_args[] = {{"id", ArgKind::Text}, kState};
CommandResult set_active_whisper(Call& call, const DecodedArgs& args) {
  const std::string& id = args.text("id");
  // The id becomes a path and the pipeline's model file: only a name directly inside the
  // data folder may be made active.
  const auto file = data_file(id);
  if (!file) return fail("modelo `" + excerpt(id) + "` não é um nome de arquivo válido");
  // A file that is not a model (a page saved by an older version) counts as not downloaded.
  if (!cloud::check_whisper_model_file(*file)) return fail("modelo `" + excerpt(id) + "` ainda não baixado");
  auto written = cloud::write_active_whisper(id);
  if (!written) return fail("salvar ativo: " + written.error());
  use_whisper_model(call.state(), id);
  // The overlay may still say the old model is missing; telling it waits for any start or
  // stop under way, so it never holds this thread.
  app::Pipeline& pipeline = call.pipeline();
  (void)call.ctx.tasks.spawn([&pipeline] { pipeline.model_download_changed(); });
  return Json(nullptr);
}

// Starts the download as a command task and answers at once; the rest is events. As a task it
// ends before the state and the events' sink go away (a headless run waits for it at the end).
constexpr ArgSpec download_whisper_model_args[] = {{"id", ArgKind::Text}, kWindow};
CommandResult download_whisper_model(Call& call, const DecodedArgs& args) {
  cloud::WhisperDownloadOptions options = cloud::default_whisper_download_options();
  options.base = cloud::endpoints().whisper_base;
  app::AppState& state = call.state();
  options.on_activated = [&state](const std::string& id) { use_whisper_model(state, id); };
  app::Pipeline& pipeline = call.pipeline();
  options.on_change = [&pipeline](const std::string&) { pipeline.model_download_changed(); };
  EventSink& events = call.events();
  const std::string id = args.text("id");
  if (!call.ctx.tasks.spawn([id, &events, options] { cloud::run_whisper_download(id, events, options); }))
    cloud::report_whisper_download_not_started(id, events, options);
  return Json(nullptr);
}

constexpr ArgSpec list_mt_models_args[] = {{"provider", ArgKind::Text}};
CommandResult list_mt_models(Call&, const DecodedArgs& args) {
  const std::string& provider = args.text("provider");
  // The provider in force marks the model that translates now, MT_MODEL's included.
  const std::string model =
      provider == app::mt_provider_in_force() ? app::mt_model_in_force(provider) : mt::mt_model_for(provider);
  auto rows = cloud::list_mt_models(provider, model, total_memory_bytes(), cloud::gguf_catalogue());
  if (!rows) return fail(std::move(rows).error());
  Json out = Json::array();
  for (const auto& row : *rows) out.push_back(cloud::to_json(row));
  return out;
}

constexpr ArgSpec download_gguf_model_args[] = {{"id", ArgKind::Text}, kApp};
CommandResult download_gguf_model(Call&, const DecodedArgs& args) {
  return null_unless_failed(cloud::download_gguf_model(args.text("id")));
}

// The Whisper list and choice read each model's tensor table (remembered per file, but the
// first read of a large model is slow on a cold disk): they run on the shared lane, off the
// main loop, in order with each other and with the commands sent after them.
constexpr CommandSpec kRows[] = {
    {"request_login_link", Runs::Task, request_login_link_args, request_login_link},
    {"sign_out", Runs::MainThread, sign_out_args, sign_out},
    {"has_session", Runs::MainThread, {}, has_session},
    {"get_pending_sign_in", Runs::MainThread, {}, get_pending_sign_in},
    {"answer_sign_in_link", Runs::Task, answer_sign_in_link_args, answer_sign_in_link},
    {"open_casos_page", Runs::MainThread, open_casos_page_args, open_casos_page},
    {"get_contact_info", Runs::MainThread, {}, get_contact_info},
    {"update_check", Runs::Task, update_check_args, update_check},
    {"update_install", Runs::Task, update_install_args, update_install},
    {"update_abrir", Runs::MainThread, update_abrir_args, update_abrir},
    {"update_pendente", Runs::MainThread, {}, update_pendente},
    {"list_whisper_models", Runs::SerialThread, {}, list_whisper_models},
    {"set_active_whisper", Runs::SerialThread, set_active_whisper_args, set_active_whisper},
    {"download_whisper_model", Runs::MainThread, download_whisper_model_args, download_whisper_model},
    {"list_mt_models", Runs::Task, list_mt_models_args, list_mt_models},
    {"download_gguf_model", Runs::Task, download_gguf_model_args, download_gguf_model},
};

}  // namespace

std::span<const CommandSpec> cloud_commands() { return kRows; }

}  // namespace tavro::commands
