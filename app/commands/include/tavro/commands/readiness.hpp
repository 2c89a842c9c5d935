#pragma once
// The settings page's Home tab services: the readiness checklist, the system analysis, and
// opening an address with the desktop. All answer fresh values; nothing is cached.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tavro/app/payloads.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"
#include "tavro/mt/ollama_client.hpp"

namespace tavro::commands {

// True when the folder holds a Whisper model named "ggml-*.bin" (one that passes
// cloud::check_whisper_model_file); an unreadable folder holds none.
bool has_whisper_model_file(const std::filesystem::path& folder);

// The three items whisper, translator, audio-perm, from the data folder, the stored active
// model, the active provider and the translator's readiness: for Ollama, whether the server at
// ollama_base answers within a few seconds and holds the model in force (off the main thread).
std::vector<app::ChecklistItem> setup_checklist(const std::string& ollama_base = mt::kOllamaBase);
Json checklist_json(const std::vector<app::ChecklistItem>& items);

// The analysis for a machine with that much memory (0: the system would not say, read as
// 16 GiB).
Json system_analysis_for(std::uint64_t total_memory_bytes);
Json system_analysis();

// The programs that open the desktop's sound settings, in the order they are tried, and
// whether any of them is installed (on the search path).
const std::vector<std::vector<std::string>>& sound_settings_programs();
bool sound_settings_installed();

// Opens a web address, or a page of the desktop's settings ("settings:sound"), with the
// desktop; nothing goes through a shell. Errors: "scheme não permitido: {url}",
// "abrir link: {error}".
Status<> open_external(const std::string& url);

}  // namespace tavro::commands
