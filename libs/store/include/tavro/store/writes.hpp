#pragma once
// Writing sessions and captures. Each operation locks the store once; a failure answers the
// operation's name, ": " and the database's message.
#include <cstdint>
#include <string_view>

#include "tavro/core/result.hpp"
#include "tavro/store/history_store.hpp"
#include "tavro/store/records.hpp"

namespace tavro::store {

// Answers the new session's id.
Result<std::int64_t> open_session(HistoryStore& store, std::int64_t started_at,
                                  std::string_view from_lang, std::string_view to_lang);
Status<> close_session(HistoryStore& store, std::int64_t session_id, std::int64_t ended_at);

// Answers the new capture's id and counts it on its session. A capture whose session was
// deleted meanwhile is kept without a session (and a "[store] sessao ..." line is written).
Result<std::int64_t> save_caption(HistoryStore& store, const NewCapture& capture);

// Deletes the session with its captures.
Status<> clear_session(HistoryStore& store, std::int64_t session_id);
Status<> set_starred(HistoryStore& store, std::int64_t capture_id, bool starred);
Status<> set_summary(HistoryStore& store, std::int64_t session_id, std::string_view summary,
                     std::int64_t summary_at);
// Empties captures, sessions, lesson turns and lessons in one transaction; a failure rolls
// the transaction back, so the connection stays usable.
Status<> clear_all(HistoryStore& store);

}  // namespace tavro::store
