/*
 * Keeps the config, the voices archive and the model in one directory, checks them and downloads
 * what fails its check. download_voice takes them in that order and reports through the sink. The
 * same check functions decide what to skip, go into the download job and answer voice_installed.
 * Memory size picks between two model files, and so the path that voice_installed looks at.
 */
#include "tavro/tutor_voice/voice_files.hpp"

#include "tavro/core/data_dir.hpp"
#include "tavro/core/file_download.hpp"
#include "tavro/core/regular_file.hpp"
#include "tavro/model_files/onnx_file.hpp"
#include "tavro/platform/system.hpp"
#include "tavro/tutor_voice/voice_archive.hpp"

namespace tavro::tutor_voice {
namespace {

namespace fs = std::filesystem;

void emit(EventSink& sink, std::string phase, std::uint32_t pct, std::string message) {
  sink.emit(kVoiceDownloadEvent, DownloadProgress{std::move(phase), pct, std::move(message)}.to_json());
}

// One file to its destination through its part file; the failure text otherwise.
Result<void> fetch(const std::string& url, const fs::path& dest, const FileCheck& check, std::uint64_t max_bytes,
                   EventSink* progress_sink) {
  FileDownload job;
  job.url = url;
  job.destination = dest;
  job.check = check;
  job.max_bytes = max_bytes;
  if (progress_sink) {
    job.on_percent = [progress_sink](std::uint32_t pct) {
      emit(*progress_sink, "progress", pct, "baixando modelo… " + std::to_string(pct) + "%");
    };
  }
  return download_file(job);
}

// The first failure ends the run with an error event. Files already in place pass their check on
// the next run and are skipped, so a retry resumes at the one that failed.
void fetch_voice_files(EventSink& sink, const VoiceSources& sources, bool quantized) {
  const fs::path dir = kokoro_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    emit(sink, "error", 0, "criar dir: " + ec.message());
    return;
  }
  struct Item {
    const char* label;
    fs::path dest;
    const std::string& url;
    FileCheck check;
    std::uint64_t max_bytes;  // what its check would read, or the largest such file
    bool progress;
  };
  const Item items[] = {
      {"config", kokoro_config_path(), sources.config, check_voice_config, kMaxVoiceConfigBytes, false},
      {"vozes", kokoro_voices_path(), sources.voices, check_voice_archive, kMaxVoiceArchiveBytes, false},
      {"modelo", kokoro_model_file(quantized), quantized ? sources.model_quantized : sources.model_full,
       check_voice_model, kMaxVoiceModelBytes, true},
  };
  for (const Item& item : items) {
    // A file that fails its check is fetched again and replaced.
    if (item.check(item.dest)) continue;
    emit(sink, "start", 0, std::string("baixando ") + item.label + "…");
    auto r = fetch(item.url, item.dest, item.check, item.max_bytes, item.progress ? &sink : nullptr);
    if (!r) {
      emit(sink, "error", 0, std::string(item.label) + ": " + r.error());
      return;
    }
  }
  // Reached only once the wanted model is in place, so a failed download leaves the other variant
  // alone. ec is not read here: a file that cannot be removed does not hold back the done event.
  fs::remove(kokoro_model_file(!quantized), ec);
  emit(sink, "done", 100, "voz natural pronta");
}

}  // namespace

bool quantized_for_memory(std::uint64_t total_bytes) {
  // Whole GiB from 1 to 11 choose the quantized model: 8 GiB gives 7, below 11, while 12 GiB gives
  // 11, which is not. Under 1 GiB the subtraction wraps to the largest value, so a total of zero
  // chooses the full model.
  return static_cast<std::uint32_t>((total_bytes >> 30) - 1) < 11;
}

bool prefer_quantized_kokoro() {
  // Worked out once per process, so the model path stays the same between a download and a load.
  static const bool quantized = quantized_for_memory(total_memory_bytes());
  return quantized;
}

fs::path kokoro_dir() { return models_dir() / "kokoro"; }
fs::path kokoro_model_file(bool quantized) { return kokoro_dir() / (quantized ? kQuantizedModelFile : kFullModelFile); }
fs::path kokoro_model_path() { return kokoro_model_file(prefer_quantized_kokoro()); }
fs::path kokoro_config_path() { return kokoro_dir() / "config.json"; }
fs::path kokoro_voices_path() { return kokoro_dir() / "voices-v1.0.bin"; }

Result<Json> read_voice_config(const fs::path& file) {
  auto text = read_regular_file(file, kMaxVoiceConfigBytes);
  if (!text) return fail("ler config.json: " + text.error());
  auto json = parse_json(*text);
  if (!json) return fail("parse config.json: " + json.error());
  // The tests run in this order so that the key is looked up only in an object. A list, as in
  // {"vocab": []}, fails too.
  if (!json->is_object() || !json->contains("vocab") || !(*json)["vocab"].is_object())
    return fail(std::string("config.json sem 'vocab' (objeto)"));
  return std::move(json).value();
}

Status<std::string> check_voice_config(const fs::path& file) {
  auto config = read_voice_config(file);
  if (!config) return fail(std::move(config).error());
  return {};
}

Status<std::string> check_voice_archive(const fs::path& file) {
  auto archive = VoiceArchive::open(file);
  if (!archive) return fail(std::move(archive).error());
  // Entries are counted, not read, so a voice the archive lacks shows up only when it is asked
  // for.
  if (archive->entries() == 0) return fail(std::string("arquivo de vozes vazio"));
  return {};
}

Status<std::string> check_voice_model(const fs::path& file) { return model_files::check_onnx_file(file); }

bool voice_installed() {
  return check_voice_model(kokoro_model_path()) && check_voice_archive(kokoro_voices_path()) &&
         check_voice_config(kokoro_config_path());
}

Json DownloadProgress::to_json() const { return Json{{"phase", phase}, {"pct", pct}, {"message", message}}; }

// quantized should equal prefer_quantized_kokoro(): with the other value a successful run removes
// the model file that voice_installed looks for.
void download_voice(EventSink& sink, const VoiceSources& sources, bool quantized) {
  try {
    fetch_voice_files(sink, sources, quantized);
  } catch (...) {
    emit(sink, "error", 0, "falha interna");
  }
}

void report_voice_download_not_started(EventSink& sink) {
  emit(sink, "error", 0, kDownloadNotStarted);
}

}  // namespace tavro::tutor_voice
