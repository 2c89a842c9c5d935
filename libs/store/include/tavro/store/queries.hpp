#pragma once
// Reading sessions and captures. A failure answers the database's message alone (search's
// binding failure excepted, which reads "search: {}"). Lists are complete or not at all.
// Limits and offsets go to SQLite as given: a negative limit means no limit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/result.hpp"
#include "tavro/store/history_store.hpp"
#include "tavro/store/records.hpp"

namespace tavro::store {

// Sessions holding at least one caption, newest start first.
Result<std::vector<SessionRow>> list_sessions(HistoryStore& store, std::int64_t limit,
                                              std::int64_t offset);
// One session's captures in the order they were written, which is oldest first (ties by id)
// unless the clock was set back meanwhile; `limit` of them after skipping `offset`. The order
// is the session index's own, so a page of a session of hundreds of thousands is read without
// sorting them all.
Result<std::vector<CaptureRow>> list_captures(HistoryStore& store, std::int64_t session_id, std::int64_t limit = -1,
                                              std::int64_t offset = 0);
// Up to `limit` captures of a session written after the one whose id is `after_id` (0: from the
// first), in list_captures' order: a long session read a step at a time, no step skipping
// over the rows before it.
Result<std::vector<CaptureRow>> list_captures_after(HistoryStore& store, std::int64_t session_id,
                                                    std::int64_t after_id, std::int64_t limit);
Result<std::int64_t> count_captures(HistoryStore& store, std::int64_t session_id);
// Newest first.
Result<std::vector<CaptureRow>> list_kind(HistoryStore& store, std::string_view kind,
                                          std::int64_t limit);
Result<std::vector<CaptureRow>> list_starred(HistoryStore& store, std::int64_t limit);
// Every word of the query as a prefix, all required, in either text; a blank query answers the
// newest captures. Newest first.
Result<std::vector<CaptureRow>> search(HistoryStore& store, std::string_view query,
                                       std::int64_t limit);

// What one search may ask for: every prefix word costs a scan of the index, under the store's
// lock that caption saving waits on too. Text past the first kMaxSearchChars code points, and
// words past the first kMaxSearchWords, are left out of the search.
inline constexpr std::size_t kMaxSearchChars = 256;
inline constexpr std::size_t kMaxSearchWords = 16;

// The FTS5 MATCH text for a query: each white-space separated word (a NUL separates words
// too) as its own quoted prefix phrase, so nothing the user types is read as query syntax;
// within the bounds above. Empty for a blank query.
std::string match_query(std::string_view query);

// A session's subject line: white space collapsed, cut to 64 characters at the last blank,
// trailing ":;,." removed and "…" added when cut; nullopt when nothing is left.
std::optional<std::string> shorten_subject(std::string_view text);

}  // namespace tavro::store
