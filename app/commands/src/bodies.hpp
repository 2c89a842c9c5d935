#pragma once
// The body of every command, grouped by the area that owns it; each area's bodies live in
// their own file (bodies_<area>.cpp), which can be replaced without touching the table.
#include "tavro/app/payloads.hpp"
#include "tavro/commands/command_table.hpp"

namespace tavro::commands::bodies {

#define TAVRO_BODY(name) CommandResult name(Call& call, const DecodedArgs& args);

// Pipeline control (bodies_pipeline.cpp).
TAVRO_BODY(ui_ready)
TAVRO_BODY(get_status)
TAVRO_BODY(start_pipeline)
TAVRO_BODY(stop_pipeline)

// Shell services (bodies_shell.cpp).
TAVRO_BODY(get_setup_status)
TAVRO_BODY(get_system_analysis)
TAVRO_BODY(open_external)
TAVRO_BODY(list_languages)
TAVRO_BODY(get_app_version)
TAVRO_BODY(get_global_shortcut_label)
TAVRO_BODY(abrir_ajustes)
TAVRO_BODY(set_ui_lang)

// Preferences (bodies_prefs.cpp).
TAVRO_BODY(get_bg_alpha)
TAVRO_BODY(set_bg_alpha)
TAVRO_BODY(get_text_alpha)
TAVRO_BODY(set_text_alpha)
TAVRO_BODY(get_caption_size)
TAVRO_BODY(set_caption_size)
TAVRO_BODY(get_show_original)
TAVRO_BODY(set_show_original)
TAVRO_BODY(get_click_through)
TAVRO_BODY(set_click_through)
TAVRO_BODY(get_content_protected)
TAVRO_BODY(set_content_protected)
TAVRO_BODY(get_target_lang)
TAVRO_BODY(set_target_lang)
TAVRO_BODY(set_active_lang)
TAVRO_BODY(get_medicao_uso)
TAVRO_BODY(set_medicao_uso)
TAVRO_BODY(history_get_enabled)
TAVRO_BODY(history_set_enabled)

// Screen region (bodies_vision.cpp).
TAVRO_BODY(vision_capture)
TAVRO_BODY(vision_repeat_last)
TAVRO_BODY(vision_start_snip)
TAVRO_BODY(vision_cancel_snip)
TAVRO_BODY(vision_lock_region)
TAVRO_BODY(get_vision_locked_region)
TAVRO_BODY(clear_vision_locked)
TAVRO_BODY(get_vision_dismiss_secs)
TAVRO_BODY(set_vision_dismiss_secs)

// Translation providers and the Gemini key (bodies_mt.cpp).
TAVRO_BODY(set_active_mt)
TAVRO_BODY(list_mt_providers)
TAVRO_BODY(get_tradutor_pronto)
TAVRO_BODY(mt_local_disponivel)
TAVRO_BODY(get_diagnostico)
TAVRO_BODY(has_gemini_key)
TAVRO_BODY(set_gemini_key)
TAVRO_BODY(delete_gemini_key)

// History (bodies_history.cpp).
TAVRO_BODY(history_list_sessions)
TAVRO_BODY(history_list_captures)
TAVRO_BODY(history_list_kind)
TAVRO_BODY(history_list_starred)
TAVRO_BODY(history_search)
TAVRO_BODY(history_set_starred)
TAVRO_BODY(history_clear_session)
TAVRO_BODY(history_clear)
TAVRO_BODY(history_export)
TAVRO_BODY(history_summarize)
TAVRO_BODY(history_ask)
TAVRO_BODY(tutor_list_lessons)

// Cloud services, updates and model catalogues (bodies_cloud.cpp).
TAVRO_BODY(request_login_link)
TAVRO_BODY(sign_out)
TAVRO_BODY(open_casos_page)
TAVRO_BODY(update_check)
TAVRO_BODY(update_install)
TAVRO_BODY(update_abrir)
TAVRO_BODY(update_pendente)
TAVRO_BODY(list_whisper_models)
TAVRO_BODY(set_active_whisper)
TAVRO_BODY(download_whisper_model)
TAVRO_BODY(list_mt_models)
TAVRO_BODY(download_gguf_model)

// Tutor (bodies_tutor.cpp).
TAVRO_BODY(tutor_open_window)
TAVRO_BODY(tutor_list_moods)
TAVRO_BODY(tutor_list_themes)
TAVRO_BODY(tutor_start_lesson)
TAVRO_BODY(tutor_send_text)
TAVRO_BODY(tutor_end_lesson)
TAVRO_BODY(tutor_ask)
TAVRO_BODY(tutor_lesson_detail)
TAVRO_BODY(tutor_save_reflection)
TAVRO_BODY(tutor_speak)
TAVRO_BODY(tutor_placement_start)
TAVRO_BODY(tutor_placement_answer)
TAVRO_BODY(tutor_progress)
TAVRO_BODY(tutor_benchmark)
TAVRO_BODY(tutor_model_ready)
TAVRO_BODY(tutor_voice_ready)
TAVRO_BODY(tutor_download_model)
TAVRO_BODY(tutor_download_voice)
TAVRO_BODY(tutor_listen_start)
TAVRO_BODY(tutor_listen_cancel)
TAVRO_BODY(tutor_listen_finish)

#undef TAVRO_BODY

// The answer of a body whose subsystem is not in this build yet.
inline CommandResult not_built(const Call& call) { return fail(not_built_text(call.command)); }
using app::null_or;

}  // namespace tavro::commands::bodies
