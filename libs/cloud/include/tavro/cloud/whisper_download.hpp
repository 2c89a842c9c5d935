#pragma once
// Fetching a Whisper model file from the model hub into the data folder, reported to the
// pages as "model:download" events: "start", then "done" or "error". Each start and end is
// also kept in the download record (whisper_download_record.hpp), and each failure written
// as a "[whisper]" line.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tavro/core/event_sink.hpp"
#include "tavro/core/file_download.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::cloud {

inline constexpr const char* kModelDownloadEvent = "model:download";
// The first-use download's model.
inline constexpr const char* kFirstUseModel = "ggml-base.bin";

struct ModelDownloadPayload {
  std::string id, phase, message;
};
Json to_json(const ModelDownloadPayload& p);

struct WhisperDownloadOptions {
  // The address the model ids are appended to (a loopback server in tests).
  std::string base;
  // A download fails after this long without a byte arriving; there is no limit on the
  // whole, so a large model on a slow line still arrives.
  std::chrono::milliseconds stall_timeout = kDownloadStallLimit;
  // Called with the id after a first model became the active one, so the caller can point
  // its configuration at it.
  std::function<void(const std::string& id)> on_activated;
  // Called with the id whenever the model's download record changes (started, failed, done),
  // before the event that tells it, so the caller can bring other displays up to date.
  std::function<void(const std::string& id)> on_change;
};
WhisperDownloadOptions default_whisper_download_options();

// The whole download on the calling thread; every outcome is an event on sink.
void run_whisper_download(const std::string& id, EventSink& sink, const WhisperDownloadOptions& options);

// The "error" event of a download that no thread could be made for.
void report_whisper_download_not_started(const std::string& id, EventSink& sink, const WhisperDownloadOptions& options);

// The same on a thread of its own, which the caller detaches (or joins, in tests). Fails only
// when no thread can be made, after sending the "error" event saying so.
Result<std::thread> start_whisper_download(std::string id, EventSink& sink, WhisperDownloadOptions options);

// True when no model is active and the data folder holds no "ggml-*.bin" model (an entry of
// that name that fails check_whisper_model_file does not count).
bool first_use_download_needed();

// The first-use check at start: starts the base model's download when needed. Without a
// window to report to (sink null) it only writes a line. The thread, if any, is answered.
std::optional<std::thread> auto_download_first_model(EventSink* settings_sink, WhisperDownloadOptions options);

}  // namespace tavro::cloud
