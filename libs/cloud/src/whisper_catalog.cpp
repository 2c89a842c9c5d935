/*
 * Describes the Whisper models on offer and tells which are on disk and which one is in use. A
 * fixed table holds the texts and sizes; building the catalogue joins each row with the download
 * base, a check of the model's file and the ".active" preference. Nothing is cached here, so each
 * call reflects the files and the preference as they are then.
 */
#include "tavro/cloud/whisper_catalog.hpp"

#include <filesystem>

#include "tavro/cloud/endpoints.hpp"
#include "tavro/build_config.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/core/prefs.hpp"
#include "tavro/model_files/whisper_file.hpp"

namespace tavro::cloud {
namespace {

// The id has three uses: it names the file on disk, ends the download address and is the value
// stored as active. Changing one orphans files and preferences that hold the old id.
struct Row {
  const char* id;
  const char* name;
  // Also sets the download's size limit in whisper_download.cpp, so a figure far too low would
  // make a good file be refused.
  std::uint32_t size_mb;
  const char* ram;
  const char* quality;
  const char* speed;
  const char* speed_level;
  const char* description;
};

constexpr Row kRows[] = {
    {"ggml-tiny.bin", "Whisper Tiny", 75, "8 GB", "Baixa — alucina e repete", "Muito rápido", "rapido",
     "Só pra teste rápido — erra muito em fala real. Usa ~270 MB de RAM."},
    {"ggml-base.bin", "Whisper Base", 148, "8 GB", "Boa — usável de verdade", "Rápido", "rapido",
     "Recomendado pra começar. Bom equilíbrio entre qualidade e velocidade no processador do PC. Usa ~390 MB de RAM."},
    {"ggml-small.bin", "Whisper Small", 466, "8 GB", "Muito boa", "Médio", "medio",
     "Bem mais preciso. Ideal quando o áudio tem ruído ou sotaque. Usa ~850 MB de RAM."},
    {"ggml-large-v3-turbo.bin", "Whisper Large-v3 Turbo", 1620, "16 GB", "Excelente",
     "Rápido para o tamanho", "rapido",
     "Qualidade premium. O mais pesado: no processador do PC pede uma máquina rápida. Usa ~1,6 GB de RAM."},
};

}  // namespace

Json to_json(const WhisperModelInfo& m) {
  Json j;
  j["id"] = m.id;
  j["name"] = m.name;
  j["size_mb"] = m.size_mb;
  j["ram_recommended"] = m.ram_recommended;
  j["languages"] = m.languages;
  j["quality"] = m.quality;
  j["speed"] = m.speed;
  j["speed_level"] = m.speed_level;
  j["description"] = m.description;
  j["url"] = m.url;
  j["downloaded"] = m.downloaded;
  j["active"] = m.active;
  return j;
}

std::string whisper_download_base() {
  return std::string(build::kHubBase) + "/" + build::kWhisperRepo + "/resolve/main";
}

std::optional<std::string> active_whisper_model() { return read_pref_nonempty(".active"); }

// The id is stored as given, not looked up in the table; one from outside it leaves every
// catalogue row inactive.
Status<> write_active_whisper(std::string_view id) { return save_pref(".active", id); }

// The view points at a string literal of the table, so it stays valid for the whole run.
std::optional<std::string_view> whisper_model_name(std::string_view id) {
  for (const auto& r : kRows)
    if (id == r.id) return r.name;
  return std::nullopt;
}

Status<std::string> check_whisper_model_file(const std::filesystem::path& file) {
  return model_files::check_whisper_file(file);
}

std::vector<WhisperModelInfo> whisper_catalogue() {
  const auto active = active_whisper_model();
  const auto base = endpoints().whisper_base;
  std::vector<WhisperModelInfo> out;
  for (const auto& r : kRows) {
    WhisperModelInfo m;
    m.id = r.id;
    m.name = r.name;
    m.size_mb = r.size_mb;
    m.ram_recommended = r.ram;
    m.languages = "99+ idiomas";
    m.quality = r.quality;
    m.speed = r.speed;
    m.speed_level = r.speed_level;
    m.description = r.description;
    m.url = base + "/" + r.id;
    // Judged by the file's check and not by its mere presence, so a damaged file shows as not
    // downloaded.
    m.downloaded = check_whisper_model_file(model_path(r.id)).ok();
    m.active = active && *active == r.id;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace tavro::cloud
