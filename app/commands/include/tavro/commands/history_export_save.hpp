#pragma once
// A session's export saved as a file in the Downloads folder, written a step at a time off the
// main loop: a session of hundreds of thousands of captions is never held whole, neither as
// rows nor as text, and the page is told how far the writing has come.
#include <cstdint>
#include <filesystem>
#include <string>

#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::app {
struct AppState;
}

namespace tavro::commands {

// The event that tells the page how far a saving export has come, each time the whole
// percentage changes: {sessionId, fmt, done, total}.
inline constexpr const char* kExportProgressEvent = "history:export-progress";

// Writes export_session's text for `fmt` into "tavro-sessao-{id}.{ext}" in `dir` (created when
// missing), under a numbered name when that one is taken, never over a file. The extension is
// the format's ("srt", "md", "csv", else "txt"). Answers {name, path} of the saved file, or
// null when the session has no captions (nothing is written then). A failure leaves no file.
Result<Json, std::string> history_export_save(app::AppState& state, std::int64_t session_id, const std::string& fmt,
                                              const std::filesystem::path& dir);

}  // namespace tavro::commands
