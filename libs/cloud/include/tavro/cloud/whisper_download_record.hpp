#pragma once
// What this run of the program knows of each catalogue model's download: under way, or why
// its last try failed. A failure is kept until the next try of that model, so the pages, the
// setup checklist and the overlay can still say it after the event that told it has passed.
#include <optional>
#include <string>
#include <string_view>

namespace tavro::cloud {

struct WhisperDownloadRecord {
  std::string id;
  bool running = false;
  std::string failure;  // the last try's "error" message; empty while running
};

// Only catalogue ids are kept (others are ignored), so the record stays as small as the
// catalogue.
void note_whisper_download_started(std::string_view id);
void note_whisper_download_failed(std::string_view id, std::string_view reason);
void note_whisper_download_done(std::string_view id);

std::optional<WhisperDownloadRecord> whisper_download_record(std::string_view id);

// The download the user is waiting for: the configured model's own, or, while no model is
// active, the one that started last (the first to finish becomes the active model).
std::optional<WhisperDownloadRecord> awaited_whisper_download(std::string_view configured);

// Forgets every record (tests start from a clean run).
void clear_whisper_download_records();

}  // namespace tavro::cloud
