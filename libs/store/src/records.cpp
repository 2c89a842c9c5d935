/*
 * Turns stored capture, session and lesson rows into JSON objects, one overload per row type. Keys
 * repeat the field names and are all listed whatever the row holds; fields that may be absent pass
 * through opt().
 */
#include "tavro/store/records.hpp"

namespace tavro::store {

// session_id is absent for a caption stored on its own, as save_caption does when the session no
// longer exists.
Json to_json(const CaptureRow& r) {
  return Json{{"id", r.id},
              {"session_id", opt(r.session_id)},
              {"kind", r.kind},
              {"original", r.original},
              {"translated", r.translated},
              {"from_lang", opt(r.from_lang)},
              {"to_lang", opt(r.to_lang)},
              {"provider", opt(r.provider)},
              {"starred", r.starred},
              {"created_at", r.created_at}};
}

// Carries has_summary rather than the summary text; ended_at stays absent until close_session
// writes it.
Json to_json(const SessionRow& r) {
  return Json{{"id", r.id},
              {"started_at", r.started_at},
              {"ended_at", opt(r.ended_at)},
              {"source_app", opt(r.source_app)},
              {"from_lang", opt(r.from_lang)},
              {"to_lang", opt(r.to_lang)},
              {"caption_count", r.caption_count},
              {"has_summary", r.has_summary},
              {"assunto", opt(r.assunto)}};
}

// As with sessions, has_recap only flags the recap, whose content is left out.
Json to_json(const LessonRow& r) {
  return Json{{"id", r.id},
              {"started_at", r.started_at},
              {"ended_at", opt(r.ended_at)},
              {"target_lang", r.target_lang},
              {"l1", r.l1},
              {"cefr_level", opt(r.cefr_level)},
              {"mood_id", r.mood_id},
              {"theme_id", opt(r.theme_id)},
              {"mode", r.mode},
              {"status", r.status},
              {"success_met", opt(r.success_met)},
              {"has_recap", r.has_recap},
              {"created_at", r.created_at}};
}

}  // namespace tavro::store
