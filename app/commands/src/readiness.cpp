#include "tavro/commands/readiness.hpp"

#include <chrono>
#include <string_view>
#include <system_error>

#include "platform_texts.hpp"
#include "tavro/app/translation_in_force.hpp"
#include "tavro/commands/provider_choice.hpp"
#include "tavro/cloud/whisper_catalog.hpp"
#include "tavro/cloud/whisper_download_record.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/mt/ollama_client.hpp"
#include "tavro/mt/provider_prefs.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/platform/system.hpp"

namespace tavro::commands {
namespace {

// The translator row names the provider in force, MT_PROVIDER's included.
constexpr const char* kCloudSignedOut =
    "Tradução na nuvem Tavro escolhida, mas falta entrar na sua conta — sem login nenhuma tradução roda.";
constexpr const char* kGeminiNoKey = "Gemini escolhido por MT_PROVIDER, mas sem chave — adicione a chave em Tradução.";
constexpr const char* kGeminiActive = "Gemini ativo (escolhido por MT_PROVIDER) — traduz com a sua chave";
constexpr const char* kOllamaActive =
    "Ollama ativo (escolhido por MT_PROVIDER) — traduz pelo servidor Ollama deste computador";
// "Ollama escolhido por MT_PROVIDER, mas o servidor não responde ({reason}) — …"
constexpr const char* kOllamaDownBefore = "Ollama escolhido por MT_PROVIDER, mas o servidor não responde (";
constexpr const char* kOllamaDownAfter = ") — verifique se `ollama serve` está rodando.";
// "Ollama responde, mas o modelo `{m}` não está instalado — rode `ollama pull {m}`."
constexpr const char* kOllamaNoModelBefore = "Ollama responde, mas o modelo `";
constexpr const char* kOllamaNoModelMiddle = "` não está instalado — rode `ollama pull ";
constexpr const char* kOllamaNoModelAfter = "`.";
// Long enough for a server on this machine, short enough for the page that waits for the list.
constexpr std::chrono::milliseconds kOllamaProbeTimeout{3000};

bool is_whisper_file_name(std::string_view name) {
  return name.starts_with("ggml-") && name.ends_with(".bin");
}

app::ChecklistItem whisper_item() {
  app::ChecklistItem item{"whisper", "Modelo de transcrição", "", "ok", std::nullopt, std::nullopt};
  if (has_whisper_model_file(models_dir())) {
    item.sub = "Modelo Whisper instalado (" + cloud::active_whisper_model().value_or("padrão") + ").";
    return item;
  }
  // A download under way or failed is the news; it is what the user waits for.
  if (auto awaited = cloud::awaited_whisper_download(cloud::active_whisper_model().value_or(""))) {
    if (awaited->running) {
      item.sub = "Baixando o modelo " + awaited->id + "… A transcrição funciona assim que ele chegar.";
      item.status = "info";
      return item;
    }
    item.sub = "O download do modelo " + awaited->id + " falhou: " + awaited->failure +
               ". Sem ele a transcrição não inicia — tente de novo em Áudio.";
  } else {
    item.sub =
        "Nenhum modelo Whisper baixado. Sem ele a transcrição não inicia. Pra começar rápido, baixe o menor "
        "(Base).";
  }
  item.status = "warn";
  item.action_label = "Baixar";
  item.action = "open-tab:audio";
  return item;
}

app::ChecklistItem translator_item(const std::string& ollama_base) {
  app::ChecklistItem item{"translator", "Tradutor", "", "ok", std::nullopt, std::nullopt};
  const std::string provider = app::mt_provider_in_force();
  const bool ready = translator_ready();
  auto warn = [&](const char* sub, const char* label, const char* action) {
    item.sub = sub;
    item.status = "warn";
    item.action_label = label;
    item.action = action;
    return item;
  };
  if (provider == "tavro-cloud") {
    if (!ready) return warn(kCloudSignedOut, "Entrar", "open-tab:account");
    item.sub = "Tradução na nuvem Tavro ativa — roda nos nossos servidores, nada pra configurar no seu computador.";
    return item;
  }
  if (provider == "gemini") {
    if (!ready) return warn(kGeminiNoKey, "Adicionar chave", "open-tab:translator");
    item.sub = std::string(kGeminiActive) + " (" + app::mt_model_in_force(provider) + ").";
    return item;
  }
  if (provider == "ollama") {
    // Ollama needs no key: it is ready when its server answers and holds the model.
    const std::string model = app::mt_model_in_force(provider);
    auto models = mt::ollama_models(ollama_base, kOllamaProbeTimeout);
    if (!models) {
      const std::string sub = kOllamaDownBefore + excerpt(models.error()) + kOllamaDownAfter;
      item.sub = sub;
      item.status = "warn";
      return item;
    }
    if (!mt::ollama_lists_model(*models, model)) {
      item.sub = kOllamaNoModelBefore + excerpt(model) + kOllamaNoModelMiddle + excerpt(model) + kOllamaNoModelAfter;
      item.status = "warn";
      return item;
    }
    item.sub = std::string(kOllamaActive) + " (" + model + ").";
    return item;
  }
  if (ready) {
    item.sub = "Tradutor offline instalado e pronto — roda no seu computador, sem nuvem.";
    return item;
  }
  return warn("Baixe o tradutor offline (uma vez, ~2,5 GB) ou troque pra Tavro Cloud.", "Baixar tradutor",
              "open-tab:translator");
}

// The button opens the desktop's sound settings only where a program for them is installed;
// elsewhere the row says where the input is chosen instead.
app::ChecklistItem audio_item() {
  if (!sound_settings_installed())
    return app::ChecklistItem{"audio-perm", "Permissão de áudio do sistema", texts::kAudioSubNoSettings, "ok",
                              std::nullopt, std::nullopt};
  return app::ChecklistItem{"audio-perm", "Permissão de áudio do sistema", texts::kAudioSub, "ok",
                            std::string(texts::kAudioActionLabel), std::string(texts::kAudioAction)};
}

}  // namespace

bool has_whisper_model_file(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    // File names are bytes here; a name that is not valid text cannot match the pattern's
    // ASCII ends any differently than its replaced form would.
    if (is_whisper_file_name(it->path().filename().native()) && cloud::check_whisper_model_file(it->path())) return true;
  }
  return false;
}

std::vector<app::ChecklistItem> setup_checklist(const std::string& ollama_base) {
  return {whisper_item(), translator_item(ollama_base), audio_item()};
}

Json checklist_json(const std::vector<app::ChecklistItem>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(app::to_json(item));
  return out;
}

Json system_analysis_for(std::uint64_t total_memory_bytes) {
  const std::uint64_t gib = total_memory_bytes == 0 ? 16 : (total_memory_bytes >> 30);
  const auto ram_gb = static_cast<std::uint32_t>(gib > 0xffffffffULL ? 0xffffffffULL : gib);
  const std::string ram = std::to_string(ram_gb);
  Json info;
  info["chip"] = texts::kChip;
  info["is_apple_silicon"] = false;
  info["ram_gb"] = ram_gb;
  info["os_version"] = texts::kOsVersion;
  Json rec;
  if (ram_gb < 16) {
    rec["level"] = "constrained";
    rec["title"] = texts::kTitleConstrained;
    rec["message"] = ram + texts::kMessageConstrainedTail;
  } else {
    rec["level"] = "good";
    rec["title"] = texts::kTitleGood;
    rec["message"] = ram + texts::kMessageGoodTail;
  }
  Json out;
  out["info"] = std::move(info);
  out["recommendation"] = std::move(rec);
  return out;
}

Json system_analysis() { return system_analysis_for(total_memory_bytes()); }

}  // namespace tavro::commands
