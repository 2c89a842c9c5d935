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

namespace tavro::commands {

// True when the folder holds a Whisper model named "ggml-*.bin" (one that passes
// cloud::check_whisper_model_file); an unreadable folder holds none.
bool has_whisper_model_file(const std::filesystem::path& folder);

// The three items whisper, translator, audio-perm, from the data folder, the stored active
// model, the active provider and the translator's readiness.
std::vector<app::ChecklistItem> setup_checklist();
Json checklist_json(const std::vector<app::ChecklistItem>& items);

// The analysis for a machine with that much memory (0: the system would not say, read as
// 16 GiB).
Json system_analysis_for(std::uint64_t total_memory_bytes);
Json system_analysis();

// Opens a web address, or a page of the desktop's settings ("settings:sound"), with the
// desktop; nothing goes through a shell. Errors: "scheme não permitido: {url}",
// "abrir link: {error}".
Status<> open_external(const std::string& url);

}  // namespace tavro::commands
