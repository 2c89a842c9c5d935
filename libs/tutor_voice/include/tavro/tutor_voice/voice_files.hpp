#pragma once
// The voice files: where they live (the `kokoro` folder of the data folder), which model
// variant this machine uses, whether the voice is installed, and their download with its
// progress events ("tutor:voice-download").
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tavro/core/event_sink.hpp"
#include "tavro/core/file_download.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::tutor_voice {

inline constexpr std::string_view kQuantizedModelFile = "kokoro-v1.0-q8.onnx";
inline constexpr std::string_view kFullModelFile = "kokoro-v1.0.onnx";
inline constexpr std::string_view kVoiceDownloadEvent = "tutor:voice-download";

// The 8-bit model for 1 to 11 whole GiB of memory; the full one otherwise (0 when unknown).
bool quantized_for_memory(std::uint64_t total_bytes);
// quantized_for_memory of this machine, evaluated once per process.
bool prefer_quantized_kokoro();

std::filesystem::path kokoro_dir();
std::filesystem::path kokoro_model_file(bool quantized);  // in kokoro_dir()
std::filesystem::path kokoro_model_path();                // the chosen variant
std::filesystem::path kokoro_config_path();
std::filesystem::path kokoro_voices_path();
// What each voice file must be to count as there, and to take its name after a download:
// the reason when it is not. Each opens regular files only, so a FIFO or a device put in the
// folder is refused at once instead of holding the reader.
//   config: at most kMaxVoiceConfigBytes of JSON (nesting bounded) with a "vocab" object;
//   voices: a ZIP archive with at least one entry;
//   model:  a whole ONNX model (check_onnx_file): its fields, each of the length it
//           states, fill the file, with the format version first, the graph and the
//           operator sets.
inline constexpr std::uint64_t kMaxVoiceConfigBytes = 1u << 20;
// The voices archive holds a few dozen voices of about half a MiB each.
inline constexpr std::uint64_t kMaxVoiceArchiveBytes = 256u << 20;
// The full model is about 310 MiB, the 8-bit one about 90 MiB.
inline constexpr std::uint64_t kMaxVoiceModelBytes = 512u << 20;
// The config's JSON; the failure reads "ler config.json: …", "parse config.json: …" or
// "config.json sem 'vocab' (objeto)".
Result<Json> read_voice_config(const std::filesystem::path& file);
Status<std::string> check_voice_config(const std::filesystem::path& file);
Status<std::string> check_voice_archive(const std::filesystem::path& file);
Status<std::string> check_voice_model(const std::filesystem::path& file);
// The chosen model, the voices and the config are all there and pass their checks.
bool voice_installed();

// The file a download is written to until it is complete: the last extension becomes "part".
using tavro::part_path;

// The payload of the download events; also used by the tutor model download.
struct DownloadProgress {
  std::string phase;  // "start", "progress", "done" or "error"
  std::uint32_t pct = 0;
  std::string message;
  Json to_json() const;
};

// Where each voice file is fetched from; the program's come from libs/cloud's endpoints.
struct VoiceSources {
  std::string config;
  std::string voices;
  std::string model_quantized;
  std::string model_full;
};

// Fetches the voice files that are missing or fail their check, in order (config, voices,
// model of the chosen variant), each checked before it takes its name, then removes the
// other variant's model; every step is reported on `sink`, and every run
// ends with a "done" or an "error" event, whatever goes wrong. Runs on the calling thread;
// the caller keeps two runs apart (claim_download on kokoro_dir()), since both would write
// the same part files.
void download_voice(EventSink& sink, const VoiceSources& sources, bool quantized);

// The "error" event of a run that could not be started, for a caller with no thread for it:
// whoever shows the download's progress hears that it ended.
inline constexpr const char* kDownloadNotStarted = "falha interna: não foi possível iniciar o download";
void report_voice_download_not_started(EventSink& sink);

}  // namespace tavro::tutor_voice
