#include "tavro/store/queries.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "sql.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::store {
namespace {

constexpr std::string_view kCaptureColumns =
    "SELECT id, session_id, kind, original, translated, from_lang, to_lang, provider, starred, "
    "created_at FROM captures ";

std::string capture_sql(std::string_view rest) {
  std::string s(kCaptureColumns);
  s += rest;
  return s;
}

CaptureRow read_capture(sql::Row& r) {
  CaptureRow c;
  c.id = r.i64(0);
  c.session_id = r.opt_i64(1);
  c.kind = r.text(2);
  c.original = r.text(3);
  c.translated = r.text(4);
  c.from_lang = r.opt_text(5);
  c.to_lang = r.opt_text(6);
  c.provider = r.opt_text(7);
  c.starred = r.flag(8);
  c.created_at = r.i64(9);
  return c;
}

// Search's form of sql::rows for captures: a binding failure carries bind_prefix.
template <class... Args>
Result<std::vector<CaptureRow>> captures(sqlite3* db, const std::string& text,
                                         std::string_view bind_prefix, const Args&... args) {
  auto st = sql::Stmt::prepare(db, text);
  if (!st) return fail(std::move(st).error());
  if (auto bound = sql::bind_all(*st, args...); !bound) return fail(std::string(bind_prefix) + bound.error());
  return st->collect<CaptureRow>(read_capture);
}

// How many captures, at most, the order check looks at before it gives up.
constexpr std::int64_t kOrderCheckRows = 100'000;
// Larger pages are found by sorting every match.
constexpr std::int64_t kMaxQuickPage = 10'000;

// How many of the newest matches by id are read for a page: as many again as the page, so
// that captions written while the clock was set back do not push the page out of reach.
std::int64_t window_for(std::int64_t page) { return 2 * page + 16; }

// Whether the first `page` rows of `window` (the newest matches by id, in time order) are
// the newest page of every match by time: that holds when no capture older by id than the
// whole window is newer by time than the page's last row. Captions are written in time
// order, so only a clock set back (or a time written out of turn) can break it, and the
// captures to look at are the few newer by time than the page. A range too long to look at
// in a moment answers false.
bool page_is_newest(sqlite3* db, const std::vector<CaptureRow>& window, std::size_t page) {
  std::int64_t window_low_id = window.front().id;
  for (const auto& c : window) window_low_id = std::min(window_low_id, c.id);
  struct Range {
    std::int64_t seen = 0;
    std::optional<std::int64_t> low_id;
  };
  auto range = sql::rows<Range>(db,
                                "SELECT COUNT(*), MIN(id) FROM "
                                "(SELECT id FROM captures WHERE created_at > ?1 LIMIT +?2)",
                                [](sql::Row& r) { return Range{r.i64(0), r.opt_i64(1)}; },
                                window[page - 1].created_at, kOrderCheckRows);
  if (!range || range->size() != 1) return false;
  const Range& seen = range->front();
  return seen.seen < kOrderCheckRows && (!seen.low_id || *seen.low_id >= window_low_id);
}

}  // namespace

Result<std::vector<SessionRow>> list_sessions(HistoryStore& store, std::int64_t limit,
                                              std::int64_t offset) {
  // The subject is the first translation long enough to say something, else the longest.
  // The page is cut before the subjects are looked up: with the cut outside, SQLite finds the
  // subject of every session in the history before sorting (12 ms instead of 2 at a million
  // captions). The id breaks ties in the start time, so pages never share or skip a session.
  static constexpr std::string_view kSql =
      "SELECT s.id, s.started_at, s.ended_at, s.source_app, s.from_lang, s.to_lang, "
      "s.caption_count, (s.summary IS NOT NULL) AS has_summary, "
      "COALESCE("
      "(SELECT c.translated FROM captures c WHERE c.session_id = s.id "
      "AND length(trim(c.translated)) >= 40 ORDER BY c.created_at ASC LIMIT 1), "
      "(SELECT c.translated FROM captures c WHERE c.session_id = s.id "
      "ORDER BY length(c.translated) DESC LIMIT 1)) AS assunto "
      "FROM (SELECT * FROM sessions WHERE caption_count > 0 ORDER BY started_at DESC, id DESC "
      "LIMIT ?1 OFFSET ?2) s ORDER BY s.started_at DESC, s.id DESC";
  return store.locked([&](sqlite3* db) {
    return sql::rows<SessionRow>(db, kSql, [](sql::Row& r) {
      SessionRow s;
      s.id = r.i64(0);
      s.started_at = r.i64(1);
      s.ended_at = r.opt_i64(2);
      s.source_app = r.opt_text(3);
      s.from_lang = r.opt_text(4);
      s.to_lang = r.opt_text(5);
      s.caption_count = r.i64(6);
      s.has_summary = r.flag(7);
      if (auto raw = r.opt_text(8)) s.assunto = shorten_subject(*raw);
      return s;
    }, limit, offset);
  });
}

Result<std::vector<CaptureRow>> list_captures(HistoryStore& store, std::int64_t session_id, std::int64_t limit,
                                              std::int64_t offset) {
  static const std::string kSql = capture_sql("WHERE session_id = ?1 ORDER BY id ASC LIMIT +?2 OFFSET +?3");
  return store.locked(
      [&](sqlite3* db) { return sql::rows<CaptureRow>(db, kSql, read_capture, session_id, limit, offset); });
}

Result<std::vector<CaptureRow>> list_captures_after(HistoryStore& store, std::int64_t session_id,
                                                    std::int64_t after_id, std::int64_t limit) {
  static const std::string kSql = capture_sql("WHERE session_id = ?1 AND id > ?2 ORDER BY id ASC LIMIT +?3");
  return store.locked(
      [&](sqlite3* db) { return sql::rows<CaptureRow>(db, kSql, read_capture, session_id, after_id, limit); });
}

Result<std::int64_t> count_captures(HistoryStore& store, std::int64_t session_id) {
  auto n = store.locked([&](sqlite3* db) {
    return sql::rows<std::int64_t>(db, "SELECT COUNT(*) FROM captures WHERE session_id = ?1",
                                   [](sql::Row& r) { return r.i64(0); }, session_id);
  });
  if (!n) return fail(std::move(n).error());
  return n->empty() ? 0 : n->front();
}

Result<std::vector<CaptureRow>> list_kind(HistoryStore& store, std::string_view kind,
                                          std::int64_t limit) {
  static const std::string kSql = capture_sql("WHERE kind = ?1 ORDER BY created_at DESC LIMIT ?2");
  return store.locked([&](sqlite3* db) { return sql::rows<CaptureRow>(db, kSql, read_capture, kind, limit); });
}

Result<std::vector<CaptureRow>> list_starred(HistoryStore& store, std::int64_t limit) {
  static const std::string kSql = capture_sql("WHERE starred = 1 ORDER BY created_at DESC LIMIT ?1");
  return store.locked([&](sqlite3* db) { return sql::rows<CaptureRow>(db, kSql, read_capture, limit); });
}

// Search's limits are written `+?N`: SQLite plans with the value of a plain `LIMIT ?N`, so
// binding one expires the statement and every search compiled its statements again, which
// cost a rare word's search more than finding it.
Result<std::vector<CaptureRow>> search(HistoryStore& store, std::string_view query,
                                       std::int64_t limit) {
  static const std::string kNewest = capture_sql("ORDER BY created_at DESC LIMIT +?1");
  // Ties in time go to the newer id, so every way of answering gives the same rows.
  static const std::string kMatch = capture_sql(
      "WHERE id IN (SELECT rowid FROM captures_fts WHERE captures_fts MATCH ?1) "
      "ORDER BY created_at DESC, id DESC LIMIT +?2");
  // The newest matches by id: the index stops after them instead of handing every match to
  // a sort. Their time order gives the page wherever id order is time order (page_is_newest).
  static const std::string kNewestMatches = capture_sql(
      "WHERE id IN (SELECT rowid FROM captures_fts WHERE captures_fts MATCH ?1 "
      "ORDER BY rowid DESC LIMIT +?2) "
      "ORDER BY created_at DESC, id DESC");
  // Only the start is trimmed: match_query reads the first characters and splits on blanks,
  // so trimming the end would walk a pasted page to its last byte for nothing.
  std::string match = match_query(trim_start(query));
  return store.locked([&](sqlite3* db) -> Result<std::vector<CaptureRow>> {
    if (match.empty()) return captures(db, kNewest, "search: ", limit);
    if (limit >= 0 && limit <= kMaxQuickPage) {
      // Trusted when it holds every match, or when the check says so; a row it cannot read
      // is left to the full query, which answers exactly what it must.
      const std::int64_t window = window_for(limit);
      auto newest = captures(db, kNewestMatches, "search: ", std::string_view(match), window);
      if (newest) {
        const auto page = static_cast<std::size_t>(limit);
        const bool every_match = newest->size() < static_cast<std::size_t>(window);
        if (every_match || page == 0 || page_is_newest(db, *newest, page)) {
          if (newest->size() > page) newest->resize(page);
          return newest;
        }
      }
    }
    return captures(db, kMatch, "search: ", std::string_view(match), limit);
  });
}

}  // namespace tavro::store
