#pragma once
// The bodies of the history commands. Each finds the store in AppState; without one (the
// database did not open) every one answers the reason it did not open, which names the file
// ("Histórico indisponível" when none is known). Errors are the store's or the cloud's texts.
#include <cstdint>
#include <optional>
#include <string>

#include "tavro/cloud/expired_session.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::app {
struct AppState;
}

namespace tavro::commands {

using app::AppState;

// The most rows a list answers: a larger or negative (unbounded) limit reads as this one.
inline constexpr std::int64_t kMaxHistoryRows = 1000;

// The answer of every history command without a store: the reason it did not open.
Failure<std::string> history_off(const AppState& state);

// Absent limits and offsets take the defaults shown; given ones pass on within the bound above.
Result<Json, std::string> history_list_sessions(AppState& state, std::optional<std::int64_t> limit,
                                                std::optional<std::int64_t> offset);  // 100, 0
// One page of a session's captions, oldest first: a session can hold hundreds of thousands.
Result<Json, std::string> history_list_captures(AppState& state, std::int64_t session_id,
                                                std::optional<std::int64_t> limit = std::nullopt,
                                                std::optional<std::int64_t> offset = std::nullopt);  // bound, 0
Result<Json, std::string> history_list_kind(AppState& state, const std::string& kind,
                                            std::optional<std::int64_t> limit);  // 300
Result<Json, std::string> history_list_starred(AppState& state,
                                               std::optional<std::int64_t> limit);  // 300
Result<Json, std::string> history_search(AppState& state, const std::string& query,
                                         std::optional<std::int64_t> limit);  // 200
Result<Json, std::string> history_set_starred(AppState& state, std::int64_t id, bool starred);
Result<Json, std::string> history_clear_session(AppState& state, std::int64_t session_id);
// Empties the history, then forgets the running session id so later captions go without one.
Result<Json, std::string> history_clear(AppState& state);
Result<Json, std::string> history_export(AppState& state, std::int64_t session_id,
                                         const std::string& fmt);
// The 50 newest lessons.
Result<Json, std::string> tutor_list_lessons(AppState& state);

// The cloud commands (asynchronous: they wait on the network without holding the store).
// show_account_tab runs when the session has expired; api_base is the cloud's address in use.
Result<Json, std::string> history_summarize(AppState& state, std::int64_t session_id,
                                            const cloud::ShowAccountTab& show_account_tab,
                                            const std::string& api_base);
Result<Json, std::string> history_ask(AppState& state, std::int64_t session_id,
                                      const std::string& question,
                                      const cloud::ShowAccountTab& show_account_tab,
                                      const std::string& api_base);

}  // namespace tavro::commands
