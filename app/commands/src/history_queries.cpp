/*
 * Answers the history commands from the store in AppState: lists, search, stars, clearing, export,
 * and the summary and question that go to the cloud. The history_* functions first check that a
 * store is open and otherwise fail through history_off, so the code after that check may
 * dereference state.history. Lists pass their rows through rows_json, and those with a caller's
 * limit hold it with page_limit. history_summarize and history_ask share ask_cloud, which relies
 * on its caller having made the store check.
 */
#include "tavro/commands/history_queries.hpp"

#include <algorithm>

#include "area.hpp"
#include "tavro/app/app_state.hpp"
#include "tavro/app/payloads.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/cloud/api_client.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/store/export.hpp"
#include "tavro/store/lessons.hpp"
#include "tavro/store/queries.hpp"
#include "tavro/store/writes.hpp"

namespace tavro::commands {
namespace {


// One template serves the store's different row types: a store error is passed on as the command's
// error, while a result without rows is not an error.
template <class Rows>
Result<Json, std::string> rows_json(Result<Rows> rows) {
  if (!rows) return fail(std::move(rows).error());
  return store::to_json_array(*rows);
}

// SQLite reads a negative limit as none: a page's limit is held to one page of rows.
std::int64_t page_limit(std::optional<std::int64_t> limit, std::int64_t fallback) {
  // A missing limit takes the fallback, -1 or a value above kMaxHistoryRows becomes
  // kMaxHistoryRows, and 0 stays 0.
  const std::int64_t v = limit.value_or(fallback);
  return v < 0 || v > kMaxHistoryRows ? kMaxHistoryRows : v;
}

// What summarize and ask share: the transcript, the token, one POST, the reply's text.
Result<std::string, std::string> ask_cloud(AppState& state, std::int64_t session_id,
                                           const char* empty_text, const char* path,
                                           const std::optional<std::string>& question,
                                           const cloud::ShowAccountTab& show_account_tab,
                                           const std::string& api_base) {
  // Loaded first but judged late: a load error ends the call here, while a missing token is
  // reported after the transcript check, so an empty session gets its own text even when signed
  // out.
  auto token = cloud::load_session_token();
  if (!token) return fail(std::move(token).error());
  auto transcript = store::session_transcript(*state.history, session_id);
  if (!transcript) return fail(std::move(transcript).error());
  if (trim(*transcript).empty()) return fail(std::string(empty_text));
  // Signed out: the cloud would refuse the request anyway, so send nothing.
  if (!*token || (*token)->empty()) return fail(cloud::expire_session(show_account_tab));

  Json body{{"transcript", *transcript}};
  // Absent for a summary, so the two requests differ in this key and in the path.
  if (question) body["question"] = *question;
  body["locale"] = app::get_target_lang();

  cloud::ApiClient client(api_base);
  // Both layers of token have been checked by now: the Result for a load error, the optional for
  // no token or an empty one.
  auto reply = client.post_json(path, body, **token);
  if (!reply) return fail(cloud::describe_api_error(reply.error(), show_account_tab));
  auto text = cloud::read_text_response(*reply);
  if (!text) return fail(cloud::describe_api_error(text.error(), show_account_tab));
  return std::move(text->text);
}

}  // namespace

// Without a store every command says why: an empty list, or a write answered ok, would pass
// for a first run whose captions are kept.
Failure<std::string> history_off(const AppState& state) {
  // The reason recorded in history_error wins; the fixed text covers a store that is absent with
  // no reason given.
  return fail(state.history_error.empty() ? std::string("Histórico indisponível") : state.history_error);
}

Result<Json, std::string> history_list_sessions(AppState& state, std::optional<std::int64_t> limit,
                                                std::optional<std::int64_t> offset) {
  if (!state.history) return history_off(state);
  return rows_json(store::list_sessions(*state.history, page_limit(limit, 100), offset.value_or(0)));
}

Result<Json, std::string> history_list_captures(AppState& state, std::int64_t session_id,
                                                std::optional<std::int64_t> limit,
                                                std::optional<std::int64_t> offset) {
  if (!state.history) return history_off(state);
  // A negative offset is raised to 0, so -5 reads from the first row.
  return rows_json(store::list_captures(*state.history, session_id, page_limit(limit, kMaxHistoryRows),
                                        std::max<std::int64_t>(0, offset.value_or(0))));
}

Result<Json, std::string> history_list_kind(AppState& state, const std::string& kind,
                                            std::optional<std::int64_t> limit) {
  if (!state.history) return history_off(state);
  return rows_json(store::list_kind(*state.history, kind, page_limit(limit, 300)));
}

Result<Json, std::string> history_list_starred(AppState& state, std::optional<std::int64_t> limit) {
  if (!state.history) return history_off(state);
  return rows_json(store::list_starred(*state.history, page_limit(limit, 300)));
}

Result<Json, std::string> history_search(AppState& state, const std::string& query,
                                         std::optional<std::int64_t> limit) {
  if (!state.history) return history_off(state);
  return rows_json(store::search(*state.history, query, page_limit(limit, 200)));
}

Result<Json, std::string> history_set_starred(AppState& state, std::int64_t id, bool starred) {
  if (!state.history) return history_off(state);
  return null_unless_failed(store::set_starred(*state.history, id, starred));
}

Result<Json, std::string> history_clear_session(AppState& state, std::int64_t session_id) {
  if (!state.history) return history_off(state);
  return null_unless_failed(store::clear_session(*state.history, session_id));
}

Result<Json, std::string> history_clear(AppState& state) {
  if (!state.history) return history_off(state);
  // A failed clear returns before current_session is touched.
  if (auto r = store::clear_all(*state.history); !r) return fail(std::move(r).error());
  // Taken only after the store's lock is released: the two are never held together.
  std::lock_guard lock(state.session_mutex);
  // A session kept here would refer to a history that has just been cleared.
  state.current_session.reset();
  return Json(nullptr);
}

Result<Json, std::string> history_export(AppState& state, std::int64_t session_id,
                                         const std::string& fmt) {
  if (!state.history) return history_off(state);
  // Builds the full text in memory, unlike history_export_save, which streams it to a file.
  auto text = store::export_session(*state.history, session_id, fmt);
  if (!text) return fail(std::move(text).error());
  return Json(std::move(*text));
}

Result<Json, std::string> tutor_list_lessons(AppState& state) {
  // No store gives an empty list here and not history_off's error; otherwise up to 50 lessons are
  // read from offset 0.
  if (!state.history) return Json::array();
  return rows_json(store::list_lessons(*state.history, 50, 0));
}

Result<Json, std::string> history_summarize(AppState& state, std::int64_t session_id,
                                            const cloud::ShowAccountTab& show_account_tab,
                                            const std::string& api_base) {
  if (!state.history) return history_off(state);
  // The first text is the answer for a session whose transcript is blank after trimming; no
  // request is sent then.
  auto text = ask_cloud(state, session_id, "Sessão sem texto pra resumir.", "/v1/summarize",
                        std::nullopt, show_account_tab, api_base);
  if (!text) return fail(std::move(text).error());
  // The summary is answered even when it cannot be kept.
  (void)store::set_summary(*state.history, session_id, *text, app::now_epoch_ms());
  // text is moved out after set_summary has read it; the other way round would store a moved-from
  // string.
  return Json(std::move(*text));
}

Result<Json, std::string> history_ask(AppState& state, std::int64_t session_id,
                                      const std::string& question,
                                      const cloud::ShowAccountTab& show_account_tab,
                                      const std::string& api_base) {
  if (!state.history) return history_off(state);
  // The question goes out as received, and the answer is returned without being stored.
  auto text = ask_cloud(state, session_id, "Sessão sem texto.", "/v1/ask", question,
                        show_account_tab, api_base);
  if (!text) return fail(std::move(text).error());
  return Json(std::move(*text));
}

}  // namespace tavro::commands
