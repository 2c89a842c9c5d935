#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "bodies.hpp"
#include "tavro/app/app_state.hpp"
#include "tavro/build_config.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/cloud/whisper_catalog.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/platform/system.hpp"

namespace tavro::commands::bodies {

// Sign-in by e-mail link, the update facility and the downloads are not in this build yet.
CommandResult request_login_link(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult update_check(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult update_install(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult update_pendente(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult download_whisper_model(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult list_mt_models(Call& call, const DecodedArgs&) { return not_built(call); }

CommandResult sign_out(Call&, const DecodedArgs&) { return null_or(cloud::delete_session_token()); }

CommandResult open_casos_page(Call&, const DecodedArgs& args) {
  const auto lang = args.opt_text("lang");
  std::string segment;
  if (lang == "en") segment = "/en";
  if (lang == "es") segment = "/es";
  auto opened = open_url(std::string(build::kSiteBase) + segment + "/cases");
  if (!opened) return fail("Falha ao abrir browser: " + opened.error());
  return Json(nullptr);
}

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

// There is no local translation engine on this platform: nothing is downloaded.
CommandResult download_gguf_model(Call&, const DecodedArgs&) {
  return fail("o motor local ainda nao esta disponivel neste sistema");
}

}  // namespace tavro::commands::bodies
