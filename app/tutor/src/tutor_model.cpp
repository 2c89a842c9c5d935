/*
 * Locates, checks and downloads the teacher model file, and answers the machine check. The claim,
 * the readiness check and the download each work out the path through tutor_model_path. A download
 * reports "done" at once when a whole model is already there; otherwise it goes from "start"
 * through percentages to "done" or "error". The claim is a separate call, to be made before the
 * download runs.
 */
#include "tavro/app/tutor_model.hpp"

#include <cstdlib>

#include "tavro/app/tutor_texts.hpp"
#include "tavro/cloud/endpoints.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/core/file_download.hpp"
#include "tavro/model_files/gguf_file.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/tutor_voice/voice_files.hpp"

namespace tavro::app {
namespace {

constexpr const char* kEvent = "tutor:model-download";

void emit(EventSink& events, const char* phase, std::uint32_t pct, std::string message) {
  events.emit(kEvent, tutor_voice::DownloadProgress{phase, pct, std::move(message)}.to_json());
}

// text must contain "{}": without it find gives npos and replace throws. Only the first pair is
// filled, so "({} GB)" with 4 becomes "(4 GB)".
std::string with_number(std::string_view text, std::uint64_t n) {
  std::string out(text);
  out.replace(out.find("{}"), 2, std::to_string(n));
  return out;
}

}  // namespace

std::filesystem::path tutor_model_path() {
  // A value that is not valid UTF-8 is passed over as if the variable were not set.
  if (const char* v = std::getenv("TAVRO_TUTOR_GGUF"); v && is_valid_utf8(v)) return std::filesystem::path(v);
  return model_path(kTutorModelFile);
}

Status<std::string> check_tutor_model_file(const std::filesystem::path& file) {
  return model_files::check_gguf_file(file);
}

bool tutor_model_ready() { return check_tutor_model_file(tutor_model_path()).ok(); }

Json tutor_speed_check(std::uint64_t total_memory_bytes) {
  // Whole GiB, rounded down: one byte less than 8 GiB counts as 7 and so as low memory. Unknown
  // memory counts as 16.
  const auto ram_gb = total_memory_bytes == 0 ? 16u : static_cast<std::uint32_t>(total_memory_bytes >> 30);
  bool present = false;
  const char* verdict = "cloud";
  std::string headline;
  // Less than 1 GiB gives 0 and takes the other branch. On low memory the file is not looked at,
  // so model_present is false even when a model is there.
  if (ram_gb >= 1 && ram_gb <= 7) {
    headline = with_number(tutor_text::kHeadlineLowRam, ram_gb);
  } else {
    // The file changes no lesson here, so the headline is the same with it or without it.
    present = tutor_model_ready();
    if (!present) verdict = "no_model";
    headline = tutor_text::kHeadlineCloud;
  }
  Json out = Json::object();
  out["ram_gb"] = ram_gb;
  out["model_present"] = present;
  // Nothing is measured here; both numbers are fixed.
  out["tok_per_s"] = 0.0;
  out["load_s"] = 0.0;
  out["verdict"] = verdict;
  out["headline"] = std::move(headline);
  return out;
}

std::string tutor_model_url(const TutorState& tutor) {
  return cloud::endpoints().hub_base + "/" + tutor.tutor_repo + "/resolve/main/" + kTutorModelFile;
}

std::unique_ptr<DownloadClaim> claim_tutor_model_download() {
  return claim_download(tutor_model_path());
}

namespace {

void fetch_tutor_model(const TutorState& tutor, EventSink& events) {
  const std::filesystem::path destination = tutor_model_path();
  // A file that is not a model is replaced, as if nothing were there.
  if (tutor_model_ready()) {
    emit(events, "done", 100, tutor_text::kModelReady);
    return;
  }
  std::error_code ec;
  // A bare file name from the environment has no folder to create. ec only keeps
  // create_directories from throwing; nothing reads it, and the download is tried either way.
  if (destination.has_parent_path()) std::filesystem::create_directories(destination.parent_path(), ec);
  emit(events, "start", 0, tutor_text::kModelDownloading);
  FileDownload job;
  job.url = tutor_model_url(tutor);
  job.destination = destination;
  job.check = check_tutor_model_file;
  // The callback holds events by reference, which is enough because job ends with this call.
  job.on_percent = [&](std::uint32_t pct) {
    emit(events, "progress", pct, with_number(tutor_text::kModelProgress, pct));
  };
  job.incomplete_note = tutor_text::kIncompleteRetry;
  if (auto done = download_file(job); !done) {
    emit(events, "error", 0, done.error());
    return;
  }
  emit(events, "done", 100, tutor_text::kModelReady);
}

}  // namespace

void run_tutor_model_download(const TutorState& tutor, EventSink& events) {
  // Whatever breaks, the page's banner hears that the download ended.
  try {
    fetch_tutor_model(tutor, events);
  } catch (...) {
    emit(events, "error", 0, "falha interna");
  }
}

void report_tutor_model_download_not_started(EventSink& events) {
  emit(events, "error", 0, tutor_voice::kDownloadNotStarted);
}

}  // namespace tavro::app
