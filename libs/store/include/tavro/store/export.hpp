#pragma once
// A session rendered as one text: for download (Markdown, CSV, SRT or plain text) and as the
// transcript sent to the cloud. The renderers hold no lock; only the read does.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/result.hpp"
#include "tavro/store/history_store.hpp"
#include "tavro/store/records.hpp"

namespace tavro::store {

// "md", "csv" and "srt" (exactly, case-sensitive) pick their format; anything else gives plain
// text. A session without captures gives the empty text in every format.
Result<std::string> export_session(HistoryStore& store, std::int64_t session_id,
                                   std::string_view format);
// Each caption's trimmed original, then "\n→ " and the trimmed translation when there is one,
// then a blank line.
Result<std::string> session_transcript(HistoryStore& store, std::int64_t session_id);

// Where a streamed export's text goes, a part at a time; a failure ends the export with it.
using ExportWrite = std::function<Status<>(std::string_view part)>;
// Told, after each step, how many captions were written of how many the session holds.
using ExportProgress = std::function<void(std::int64_t done, std::int64_t total)>;
// export_session's text handed to `write` in parts, the session read a step at a time, so
// neither the rows nor the text of a long session are ever held whole. Answers how many
// captions were written; a session without captions calls `write` never.
Result<std::int64_t> stream_export(HistoryStore& store, std::int64_t session_id, std::string_view format,
                                   const ExportWrite& write, const ExportProgress& progress = {});

// Renders captions, oldest first, a caption at a time, as export_session does.
class ExportRenderer {
 public:
  explicit ExportRenderer(std::string_view format);
  void add(const CaptureRow& row, std::string& out);
  // After the last caption (SRT's last cue waits for it).
  void finish(std::string& out);

 private:
  enum class Format { Markdown, Csv, Srt, Plain };
  struct Cue {
    std::int64_t number = 0;
    std::int64_t start = 0;
    std::string text;
  };
  void cue(std::string& out, std::int64_t end);
  Format format_;
  std::int64_t count_ = 0;
  std::int64_t first_ = 0;
  std::optional<Cue> pending_;
};

// The renderers on rows already read (oldest first).
std::string render_export(const std::vector<CaptureRow>& rows, std::string_view format);
std::string render_transcript(const std::vector<CaptureRow>& rows);
// "HH:MM:SS,mmm"; hours are not wrapped.
std::string srt_time(std::int64_t ms);

}  // namespace tavro::store
