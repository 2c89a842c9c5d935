// The vendor's cloud: sign-in, the cases page, updates and the model catalogues. Sign-in by
// e-mail link, the update facility and the downloads are not in this build yet.
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "area.hpp"
#include "tavro/app/app_state.hpp"
#include "tavro/build_config.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/cloud/whisper_catalog.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/platform/system.hpp"

namespace tavro::commands {
namespace {

CommandResult waiting_for_cloud(Call& call, const DecodedArgs&) { return not_built(call); }

constexpr ArgSpec request_login_link_args[] = {{"email", ArgKind::Text}};

constexpr ArgSpec sign_out_args[] = {kApp};
CommandResult sign_out(Call&, const DecodedArgs&) { return null_unless_failed(cloud::delete_session_token()); }

constexpr ArgSpec open_casos_page_args[] = {kApp, {"lang", ArgKind::OptText}};
CommandResult open_casos_page(Call&, const DecodedArgs& args) {
  const auto lang = args.opt_text("lang");
  std::string segment;
  if (lang == "en") segment = "/en";
  if (lang == "es") segment = "/es";
  auto opened = open_url(std::string(build::kSiteBase) + segment + "/cases");
  if (!opened) return fail("Falha ao abrir browser: " + opened.error());
  return Json(nullptr);
}

constexpr ArgSpec update_check_args[] = {kApp};
constexpr ArgSpec update_install_args[] = {kApp};

constexpr ArgSpec update_abrir_args[] = {kApp};
CommandResult update_abrir(Call& call, const DecodedArgs&) {
  call.windows().show_settings_window();
  call.events().emit("update:show", Json(nullptr));
  return Json(nullptr);
}

CommandResult list_whisper_models(Call&, const DecodedArgs&) {
  Json out = Json::array();
  for (const auto& row : cloud::whisper_catalogue()) out.push_back(cloud::to_json(row));
  return out;
}

constexpr ArgSpec set_active_whisper_args[] = {{"id", ArgKind::Text}, kState};
CommandResult set_active_whisper(Call& call, const DecodedArgs& args) {
  const std::string& id = args.text("id");
  // The id becomes a path and the pipeline's model file: only a name directly inside the
  // data folder may be made active.
  const auto file = data_file(id);
  if (!file) return fail("modelo `" + id + "` não é um nome de arquivo válido");
  std::error_code ec;
  if (!std::filesystem::exists(*file, ec)) return fail("modelo `" + id + "` ainda não baixado");
  auto written = cloud::write_active_whisper(id);
  if (!written) return fail("salvar ativo: " + written.error());
  auto& state = call.state();
  std::lock_guard lock(state.config_mutex);
  state.config.whisper_model_id = id;
  return Json(nullptr);
}

constexpr ArgSpec download_whisper_model_args[] = {{"id", ArgKind::Text}, kWindow};
constexpr ArgSpec list_mt_models_args[] = {{"provider", ArgKind::Text}};

// There is no local translation engine on this platform: nothing is downloaded.
constexpr ArgSpec download_gguf_model_args[] = {{"id", ArgKind::Text}, kApp};
CommandResult download_gguf_model(Call&, const DecodedArgs&) {
  return fail("o motor local ainda nao esta disponivel neste sistema");
}

constexpr CommandSpec kRows[] = {
    {"request_login_link", Runs::Task, request_login_link_args, waiting_for_cloud},
    {"sign_out", Runs::MainThread, sign_out_args, sign_out},
    {"open_casos_page", Runs::MainThread, open_casos_page_args, open_casos_page},
    {"update_check", Runs::Task, update_check_args, waiting_for_cloud},
    {"update_install", Runs::Task, update_install_args, waiting_for_cloud},
    {"update_abrir", Runs::MainThread, update_abrir_args, update_abrir},
    {"update_pendente", Runs::MainThread, {}, waiting_for_cloud},
    {"list_whisper_models", Runs::MainThread, {}, list_whisper_models},
    {"set_active_whisper", Runs::MainThread, set_active_whisper_args, set_active_whisper},
    {"download_whisper_model", Runs::MainThread, download_whisper_model_args, waiting_for_cloud},
    {"list_mt_models", Runs::Task, list_mt_models_args, waiting_for_cloud},
    {"download_gguf_model", Runs::Task, download_gguf_model_args, download_gguf_model},
};

}  // namespace

std::span<const CommandSpec> cloud_commands() { return kRows; }

}  // namespace tavro::commands
