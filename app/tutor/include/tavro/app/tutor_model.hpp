#pragma once
// The teacher model file: where it lives, whether it is there, the machine check that tells
// the page where lessons run, and its download with progress events.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "tavro/app/tutor_state.hpp"
#include "tavro/core/file_download.hpp"
#include "tavro/core/event_sink.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::app {

inline constexpr const char* kTutorModelFile = "gemma-3-4b-it-Q4_K_M.gguf";

// TAVRO_TUTOR_GGUF as given (even empty), else the model file in the data folder.
std::filesystem::path tutor_model_path();
// Whether file is a whole teacher model: a regular GGUF file holding the data of every tensor
// its table names (model_files::check_gguf_file); the reason otherwise. A download must pass
// it to take its name.
Status<std::string> check_tutor_model_file(const std::filesystem::path& file);
// Whether a model that passes check_tutor_model_file is at the model path.
bool tutor_model_ready();

// {"ram_gb","model_present","tok_per_s","load_s","verdict","headline"} for a machine with
// that much memory (0: it would not say).
Json tutor_speed_check(std::uint64_t total_memory_bytes);

// The model's address on the hub.
std::string tutor_model_url(const TutorState& tutor);

// Claims the model's partial file for one download; empty while another one writes it.
std::unique_ptr<DownloadClaim> claim_tutor_model_download();
// The whole download, on the caller's thread, reported as "tutor:model-download" events.
void run_tutor_model_download(const TutorState& tutor, EventSink& events);
// The "error" event of a download that got no thread: the page's banner waits for an end.
void report_tutor_model_download_not_started(EventSink& events);

}  // namespace tavro::app
