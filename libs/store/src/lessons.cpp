/*
 * Records language lessons in the history database and reads them back for lists, counts and
 * recaps. A lesson begins as one row, and the id from that insert is what later calls use to
 * append turns, close the lesson and save its recap. Each function does its SQL inside a single
 * store.locked call, so the connection is used under the store's lock and the functions share no
 * state but the tables. Query arguments are bound by position: the first after the SQL (and the
 * row reader, where there is one) is ?1, wherever that number stands in the text.
 */
#include "tavro/store/lessons.hpp"

#include <sqlite3.h>

#include "sql.hpp"

namespace tavro::store {
Result<std::int64_t> start_lesson(HistoryStore& store, const NewLesson& l) {
  return store.locked([&](sqlite3* db) {
    // ?1 is used twice, so created_at starts equal to started_at, and the lists that sort by
    // created_at run in order of lesson start. The end, outcome and recap columns are not named
    // here; end_lesson and save_lesson_recap fill them.
    return sql::inserted(db, "start_lesson",
                  sql::run(db,
                           "INSERT INTO lessons (started_at, target_lang, l1, cefr_level, mood_id, "
                           "theme_id, mode, duration_target_min, provider, created_at) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?1)",
                           l.started_at, std::string_view(l.target_lang), std::string_view(l.l1),
                           l.cefr_level, std::string_view(l.mood_id), l.theme_id,
                           std::string_view(l.mode), l.duration_target_min,
                           std::string_view(l.provider)));
  });
}

Result<std::int64_t> append_lesson_turn(HistoryStore& store, std::int64_t lesson_id,
                                        std::string_view role, std::string_view text,
                                        const std::optional<std::string>& stage, std::int64_t ts) {
  return store.locked([&](sqlite3* db) {
    return sql::inserted(db, "append_lesson_turn",
                  sql::run(db,
                           "INSERT INTO lesson_turns (lesson_id, role, text, stage, ts) "
                           "VALUES (?1, ?2, ?3, ?4, ?5)",
                           lesson_id, role, text, stage, ts));
  });
}

Status<> end_lesson(HistoryStore& store, std::int64_t lesson_id, std::int64_t ended_at,
                    std::string_view status, std::optional<bool> success_met) {
  // Three outcomes are kept apart: true is stored as 1, false as 0, and no verdict as NULL, which
  // list_lessons reads back through opt_flag.
  std::optional<std::int64_t> met;
  if (success_met) met = *success_met ? 1 : 0;
  return store.locked([&](sqlite3* db) {
    return sql::named("end_lesson",
                      sql::run(db, "UPDATE lessons SET ended_at = ?2, status = ?3, success_met = ?4 WHERE id = ?1",
                               lesson_id, ended_at, status, met));
  });
}

Status<> save_lesson_recap(HistoryStore& store, std::int64_t lesson_id, std::string_view recap_json,
                           std::int64_t recap_at) {
  return store.locked([&](sqlite3* db) {
    // Touches only the recap columns, so it can come before or after end_lesson without undoing
    // it; a second save replaces the first.
    return sql::named("save_lesson_recap",
                      sql::run(db, "UPDATE lessons SET recap_json = ?2, recap_at = ?3 WHERE id = ?1", lesson_id,
                               recap_json, recap_at));
  });
}

Result<std::optional<std::string>> get_lesson_recap(HistoryStore& store, std::int64_t lesson_id) {
  return store.locked([&](sqlite3* db) -> Result<std::optional<std::string>> {
    auto r = sql::rows<std::optional<std::string>>(
        db, "SELECT recap_json FROM lessons WHERE id = ?1",
        [](sql::Row& row) { return row.opt_text(0); }, lesson_id);
    if (!r) return fail("get_lesson_recap: " + r.error());
    // No such lesson gives an empty optional, not an error, just as a lesson whose recap is still
    // NULL does.
    if (r->empty()) return std::optional<std::string>();
    return std::move(r->front());
  });
}

Result<std::int64_t> count_lessons(HistoryStore& store, std::string_view target_lang) {
  return store.locked([&](sqlite3* db) -> Result<std::int64_t> {
    auto r = sql::rows<std::int64_t>(db, "SELECT COUNT(*) FROM lessons WHERE target_lang = ?1",
                                [](sql::Row& row) { return row.i64(0); }, target_lang);
    if (!r) return fail(std::move(r).error());
    return r->empty() ? 0 : r->front();
  });
}

Result<std::vector<std::int64_t>> lesson_start_times(HistoryStore& store, std::int64_t limit,
                                                     std::string_view target_lang) {
  return store.locked([&](sqlite3* db) {
    // Sorted by created_at though it returns started_at; start_lesson writes the same value to
    // both, so the newest start comes first.
    return sql::rows<std::int64_t>(
        db, "SELECT started_at FROM lessons WHERE target_lang = ?2 ORDER BY created_at DESC LIMIT ?1",
        [](sql::Row& row) { return row.i64(0); }, limit, target_lang);
  });
}

Result<std::vector<LessonTurnRow>> list_lesson_turns(HistoryStore& store, std::int64_t lesson_id) {
  return store.locked([&](sqlite3* db) {
    // Sorted by id, not ts, so turns come back in the order they were appended even when two share
    // a time or the clock was set back.
    return sql::rows<LessonTurnRow>(
        db, "SELECT id, role, text, stage, ts FROM lesson_turns WHERE lesson_id = ?1 ORDER BY id",
        [](sql::Row& row) {
          LessonTurnRow t;
          t.id = row.i64(0);
          t.role = row.text(1);
          t.text = row.text(2);
          t.stage = row.opt_text(3);
          t.ts = row.i64(4);
          return t;
        },
        lesson_id);
  });
}

Result<std::vector<LessonRow>> list_lessons(HistoryStore& store, std::int64_t limit,
                                            std::int64_t offset) {
  return store.locked([&](sqlite3* db) {
    return sql::rows<LessonRow>(
        db,
        "SELECT id, started_at, ended_at, target_lang, l1, cefr_level, mood_id, theme_id, mode, "
        "status, success_met, recap_json IS NOT NULL, created_at FROM lessons "
        "ORDER BY created_at DESC LIMIT ?1 OFFSET ?2",
        [](sql::Row& row) {
          // The indexes follow the SELECT's column order, so a column added in the middle of the
          // query shifts every index after it.
          LessonRow l;
          l.id = row.i64(0);
          l.started_at = row.i64(1);
          l.ended_at = row.opt_i64(2);
          l.target_lang = row.text(3);
          l.l1 = row.text(4);
          l.cefr_level = row.opt_text(5);
          l.mood_id = row.text(6);
          l.theme_id = row.opt_text(7);
          l.mode = row.text(8);
          l.status = row.text(9);
          l.success_met = row.opt_flag(10);
          // The query computes only whether a recap exists, so a page of lessons does not carry
          // every recap's text; get_lesson_recap reads one when needed.
          l.has_recap = row.flag(11);
          l.created_at = row.i64(12);
          return l;
        },
        limit, offset);
  });
}

Result<std::vector<std::string>> recent_recaps(HistoryStore& store, std::int64_t limit,
                                               std::string_view target_lang) {
  return store.locked([&](sqlite3* db) {
    // Lessons without a recap are dropped before the limit applies: with limit 3 and the two
    // newest lessons lacking one, the three recaps come from older lessons. The same filter means
    // the row reader never meets a NULL.
    return sql::rows<std::string>(db,
                             "SELECT recap_json FROM lessons WHERE recap_json IS NOT NULL AND "
                             "target_lang = ?2 ORDER BY created_at DESC LIMIT ?1",
                             [](sql::Row& row) { return row.text(0); }, limit, target_lang);
  });
}

}  // namespace tavro::store
