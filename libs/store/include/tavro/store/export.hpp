#pragma once
// A session rendered as one text: for download (Markdown, CSV, SRT or plain text) and as the
// transcript sent to the cloud. The renderers hold no lock; only the read does.
#include <cstdint>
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

// The renderers on rows already read (oldest first).
std::string render_export(const std::vector<CaptureRow>& rows, std::string_view format);
std::string render_transcript(const std::vector<CaptureRow>& rows);
// "HH:MM:SS,mmm"; hours are not wrapped.
std::string srt_time(std::int64_t ms);

}  // namespace tavro::store
