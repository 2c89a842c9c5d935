#include "tavro/commands/command_table.hpp"

#include "bodies.hpp"

namespace tavro::commands {
namespace {

constexpr ArgSpec kState{"", ArgKind::State};
constexpr ArgSpec kApp{"", ArgKind::App};
constexpr ArgSpec kWindow{"", ArgKind::Window};

// Arguments in decoding order; the injected ones stand at their place and never fail.
constexpr ArgSpec ui_ready_args[] = {kState, kApp};
constexpr ArgSpec get_status_args[] = {kState};
constexpr ArgSpec start_pipeline_args[] = {kState, kApp};
constexpr ArgSpec stop_pipeline_args[] = {kState, kApp};
constexpr ArgSpec open_external_args[] = {{"url", ArgKind::Text}};
constexpr ArgSpec abrir_ajustes_args[] = {kApp, {"aba", ArgKind::Text}};
constexpr ArgSpec set_ui_lang_args[] = {{"lang", ArgKind::Text}, kApp};
constexpr ArgSpec set_bg_alpha_args[] = {{"value", ArgKind::F64}, kApp};
constexpr ArgSpec set_text_alpha_args[] = {{"value", ArgKind::F64}, kApp};
constexpr ArgSpec set_caption_size_args[] = {{"size", ArgKind::Text}, kApp};
constexpr ArgSpec set_show_original_args[] = {{"on", ArgKind::Bool}, kApp};
constexpr ArgSpec set_click_through_args[] = {{"on", ArgKind::Bool}, kApp};
constexpr ArgSpec set_content_protected_args[] = {{"on", ArgKind::Bool}, kApp};
constexpr ArgSpec set_target_lang_args[] = {{"code", ArgKind::Text}, kState, kApp};
constexpr ArgSpec set_active_lang_args[] = {{"code", ArgKind::Text}, kState};
constexpr ArgSpec set_medicao_uso_args[] = {{"ligada", ArgKind::Bool}};
constexpr ArgSpec history_set_enabled_args[] = {{"on", ArgKind::Bool}};
constexpr ArgSpec vision_capture_args[] = {kApp, {"region", ArgKind::Region}, {"monitor", ArgKind::Region}};
constexpr ArgSpec vision_repeat_last_args[] = {kApp};
constexpr ArgSpec vision_start_snip_args[] = {kApp};
constexpr ArgSpec vision_cancel_snip_args[] = {kApp};
constexpr ArgSpec vision_lock_region_args[] = {{"monitorX", ArgKind::I32}, {"monitorY", ArgKind::I32}, {"region", ArgKind::Region}};
constexpr ArgSpec set_vision_dismiss_secs_args[] = {{"seconds", ArgKind::U32}, kApp};
constexpr ArgSpec set_active_mt_args[] = {{"provider", ArgKind::Text}, {"model", ArgKind::Text}, kState, kApp};
constexpr ArgSpec set_gemini_key_args[] = {{"key", ArgKind::Text}, kApp};
constexpr ArgSpec delete_gemini_key_args[] = {kApp};
constexpr ArgSpec history_list_sessions_args[] = {kState, {"limit", ArgKind::OptI64}, {"offset", ArgKind::OptI64}};
constexpr ArgSpec history_list_captures_args[] = {kState, {"sessionId", ArgKind::I64}};
constexpr ArgSpec history_list_kind_args[] = {kState, {"kind", ArgKind::Text}, {"limit", ArgKind::OptI64}};
constexpr ArgSpec history_list_starred_args[] = {kState, {"limit", ArgKind::OptI64}};
constexpr ArgSpec history_search_args[] = {kState, {"query", ArgKind::Text}, {"limit", ArgKind::OptI64}};
constexpr ArgSpec history_set_starred_args[] = {kState, {"id", ArgKind::I64}, {"starred", ArgKind::Bool}};
constexpr ArgSpec history_clear_session_args[] = {kState, {"sessionId", ArgKind::I64}};
constexpr ArgSpec history_clear_args[] = {kState};
constexpr ArgSpec history_export_args[] = {kApp, kState, {"sessionId", ArgKind::I64}, {"fmt", ArgKind::Text}};
constexpr ArgSpec history_summarize_args[] = {kApp, {"sessionId", ArgKind::I64}, kState};
constexpr ArgSpec history_ask_args[] = {kApp, {"sessionId", ArgKind::I64}, kState, {"question", ArgKind::Text}};
constexpr ArgSpec request_login_link_args[] = {{"email", ArgKind::Text}};
constexpr ArgSpec sign_out_args[] = {kApp};
constexpr ArgSpec open_casos_page_args[] = {kApp, {"lang", ArgKind::OptText}};
constexpr ArgSpec update_check_args[] = {kApp};
constexpr ArgSpec update_install_args[] = {kApp};
constexpr ArgSpec update_abrir_args[] = {kApp};
constexpr ArgSpec set_active_whisper_args[] = {{"id", ArgKind::Text}, kState};
constexpr ArgSpec download_whisper_model_args[] = {{"id", ArgKind::Text}, kWindow};
constexpr ArgSpec list_mt_models_args[] = {{"provider", ArgKind::Text}};
constexpr ArgSpec download_gguf_model_args[] = {{"id", ArgKind::Text}, kApp};
constexpr ArgSpec tutor_open_window_args[] = {kApp};
constexpr ArgSpec tutor_start_lesson_args[] = {kState, {"moodId", ArgKind::Text}, {"themeId", ArgKind::OptText}, {"mode", ArgKind::Text}, {"level", ArgKind::Text}, {"l1", ArgKind::Text}, {"targetLang", ArgKind::OptText}, {"name", ArgKind::OptText}, {"interests", ArgKind::OptText}, {"provider", ArgKind::OptText}, {"scenario", ArgKind::OptText}};
constexpr ArgSpec tutor_send_text_args[] = {kState, {"text", ArgKind::Text}};
constexpr ArgSpec tutor_end_lesson_args[] = {kState};
constexpr ArgSpec tutor_ask_args[] = {{"question", ArgKind::Text}};
constexpr ArgSpec tutor_list_lessons_args[] = {kState};
constexpr ArgSpec tutor_lesson_detail_args[] = {kState, {"id", ArgKind::I64}};
constexpr ArgSpec tutor_save_reflection_args[] = {kState, {"lessonId", ArgKind::I64}, {"text", ArgKind::Text}};
constexpr ArgSpec tutor_speak_args[] = {{"text", ArgKind::Text}, {"moodId", ArgKind::Text}, {"targetLang", ArgKind::OptText}};
constexpr ArgSpec tutor_placement_start_args[] = {{"target", ArgKind::OptText}};
constexpr ArgSpec tutor_placement_answer_args[] = {{"answer", ArgKind::Text}};
constexpr ArgSpec tutor_progress_args[] = {kState, {"target", ArgKind::OptText}};
constexpr ArgSpec tutor_download_model_args[] = {kWindow};
constexpr ArgSpec tutor_download_voice_args[] = {kWindow};
constexpr ArgSpec tutor_listen_start_args[] = {kWindow};

// Mode S commands run on the caller's thread; those marked serial wait on a pipeline join,
// the network or a model, and run on the serial command thread. Mode A commands are tasks.
const CommandSpec kTable[] = {
    {"ui_ready", Mode::Sync, false, ui_ready_args, &bodies::ui_ready},
    {"get_status", Mode::Sync, false, get_status_args, &bodies::get_status},
    {"start_pipeline", Mode::Sync, true, start_pipeline_args, &bodies::start_pipeline},
    {"stop_pipeline", Mode::Sync, true, stop_pipeline_args, &bodies::stop_pipeline},
    {"get_setup_status", Mode::Async, false, {}, &bodies::get_setup_status},
    {"get_system_analysis", Mode::Sync, false, {}, &bodies::get_system_analysis},
    {"open_external", Mode::Sync, false, open_external_args, &bodies::open_external},
    {"list_languages", Mode::Sync, false, {}, &bodies::list_languages},
    {"get_app_version", Mode::Sync, false, {}, &bodies::get_app_version},
    {"get_global_shortcut_label", Mode::Sync, false, {}, &bodies::get_global_shortcut_label},
    {"abrir_ajustes", Mode::Sync, false, abrir_ajustes_args, &bodies::abrir_ajustes},
    {"set_ui_lang", Mode::Sync, false, set_ui_lang_args, &bodies::set_ui_lang},
    {"get_bg_alpha", Mode::Sync, false, {}, &bodies::get_bg_alpha},
    {"set_bg_alpha", Mode::Sync, false, set_bg_alpha_args, &bodies::set_bg_alpha},
    {"get_text_alpha", Mode::Sync, false, {}, &bodies::get_text_alpha},
    {"set_text_alpha", Mode::Sync, false, set_text_alpha_args, &bodies::set_text_alpha},
    {"get_caption_size", Mode::Sync, false, {}, &bodies::get_caption_size},
    {"set_caption_size", Mode::Sync, false, set_caption_size_args, &bodies::set_caption_size},
    {"get_show_original", Mode::Sync, false, {}, &bodies::get_show_original},
    {"set_show_original", Mode::Sync, false, set_show_original_args, &bodies::set_show_original},
    {"get_click_through", Mode::Sync, false, {}, &bodies::get_click_through},
    {"set_click_through", Mode::Sync, false, set_click_through_args, &bodies::set_click_through},
    {"get_content_protected", Mode::Sync, false, {}, &bodies::get_content_protected},
    {"set_content_protected", Mode::Sync, false, set_content_protected_args, &bodies::set_content_protected},
    {"get_target_lang", Mode::Sync, false, {}, &bodies::get_target_lang},
    {"set_target_lang", Mode::Sync, true, set_target_lang_args, &bodies::set_target_lang},
    {"set_active_lang", Mode::Sync, false, set_active_lang_args, &bodies::set_active_lang},
    {"get_medicao_uso", Mode::Sync, false, {}, &bodies::get_medicao_uso},
    {"set_medicao_uso", Mode::Sync, false, set_medicao_uso_args, &bodies::set_medicao_uso},
    {"history_get_enabled", Mode::Sync, false, {}, &bodies::history_get_enabled},
    {"history_set_enabled", Mode::Sync, false, history_set_enabled_args, &bodies::history_set_enabled},
    {"vision_capture", Mode::Async, false, vision_capture_args, &bodies::vision_capture},
    {"vision_repeat_last", Mode::Async, false, vision_repeat_last_args, &bodies::vision_repeat_last},
    {"vision_start_snip", Mode::Sync, false, vision_start_snip_args, &bodies::vision_start_snip},
    {"vision_cancel_snip", Mode::Sync, false, vision_cancel_snip_args, &bodies::vision_cancel_snip},
    {"vision_lock_region", Mode::Sync, false, vision_lock_region_args, &bodies::vision_lock_region},
    {"get_vision_locked_region", Mode::Sync, false, {}, &bodies::get_vision_locked_region},
    {"clear_vision_locked", Mode::Sync, false, {}, &bodies::clear_vision_locked},
    {"get_vision_dismiss_secs", Mode::Sync, false, {}, &bodies::get_vision_dismiss_secs},
    {"set_vision_dismiss_secs", Mode::Sync, false, set_vision_dismiss_secs_args, &bodies::set_vision_dismiss_secs},
    {"set_active_mt", Mode::Sync, false, set_active_mt_args, &bodies::set_active_mt},
    {"list_mt_providers", Mode::Sync, false, {}, &bodies::list_mt_providers},
    {"get_tradutor_pronto", Mode::Sync, false, {}, &bodies::get_tradutor_pronto},
    {"mt_local_disponivel", Mode::Sync, false, {}, &bodies::mt_local_disponivel},
    {"get_diagnostico", Mode::Sync, false, {}, &bodies::get_diagnostico},
    {"has_gemini_key", Mode::Sync, false, {}, &bodies::has_gemini_key},
    {"set_gemini_key", Mode::Async, false, set_gemini_key_args, &bodies::set_gemini_key},
    {"delete_gemini_key", Mode::Sync, false, delete_gemini_key_args, &bodies::delete_gemini_key},
    {"history_list_sessions", Mode::Sync, false, history_list_sessions_args, &bodies::history_list_sessions},
    {"history_list_captures", Mode::Sync, false, history_list_captures_args, &bodies::history_list_captures},
    {"history_list_kind", Mode::Sync, false, history_list_kind_args, &bodies::history_list_kind},
    {"history_list_starred", Mode::Sync, false, history_list_starred_args, &bodies::history_list_starred},
    {"history_search", Mode::Sync, true, history_search_args, &bodies::history_search},
    {"history_set_starred", Mode::Sync, false, history_set_starred_args, &bodies::history_set_starred},
    {"history_clear_session", Mode::Sync, false, history_clear_session_args, &bodies::history_clear_session},
    {"history_clear", Mode::Sync, false, history_clear_args, &bodies::history_clear},
    {"history_export", Mode::Sync, false, history_export_args, &bodies::history_export},
    {"history_summarize", Mode::Async, false, history_summarize_args, &bodies::history_summarize},
    {"history_ask", Mode::Async, false, history_ask_args, &bodies::history_ask},
    {"request_login_link", Mode::Async, false, request_login_link_args, &bodies::request_login_link},
    {"sign_out", Mode::Sync, false, sign_out_args, &bodies::sign_out},
    {"open_casos_page", Mode::Sync, false, open_casos_page_args, &bodies::open_casos_page},
    {"update_check", Mode::Async, false, update_check_args, &bodies::update_check},
    {"update_install", Mode::Async, false, update_install_args, &bodies::update_install},
    {"update_abrir", Mode::Sync, false, update_abrir_args, &bodies::update_abrir},
    {"update_pendente", Mode::Sync, false, {}, &bodies::update_pendente},
    {"list_whisper_models", Mode::Sync, false, {}, &bodies::list_whisper_models},
    {"set_active_whisper", Mode::Sync, false, set_active_whisper_args, &bodies::set_active_whisper},
    {"download_whisper_model", Mode::Sync, false, download_whisper_model_args, &bodies::download_whisper_model},
    {"list_mt_models", Mode::Async, false, list_mt_models_args, &bodies::list_mt_models},
    {"download_gguf_model", Mode::Async, false, download_gguf_model_args, &bodies::download_gguf_model},
    {"tutor_open_window", Mode::Sync, false, tutor_open_window_args, &bodies::tutor_open_window},
    {"tutor_list_moods", Mode::Sync, false, {}, &bodies::tutor_list_moods},
    {"tutor_list_themes", Mode::Sync, false, {}, &bodies::tutor_list_themes},
    {"tutor_start_lesson", Mode::Sync, true, tutor_start_lesson_args, &bodies::tutor_start_lesson},
    {"tutor_send_text", Mode::Sync, true, tutor_send_text_args, &bodies::tutor_send_text},
    {"tutor_end_lesson", Mode::Sync, true, tutor_end_lesson_args, &bodies::tutor_end_lesson},
    {"tutor_ask", Mode::Sync, true, tutor_ask_args, &bodies::tutor_ask},
    {"tutor_list_lessons", Mode::Sync, false, tutor_list_lessons_args, &bodies::tutor_list_lessons},
    {"tutor_lesson_detail", Mode::Sync, false, tutor_lesson_detail_args, &bodies::tutor_lesson_detail},
    {"tutor_save_reflection", Mode::Sync, false, tutor_save_reflection_args, &bodies::tutor_save_reflection},
    {"tutor_speak", Mode::Sync, true, tutor_speak_args, &bodies::tutor_speak},
    {"tutor_placement_start", Mode::Sync, true, tutor_placement_start_args, &bodies::tutor_placement_start},
    {"tutor_placement_answer", Mode::Sync, true, tutor_placement_answer_args, &bodies::tutor_placement_answer},
    {"tutor_progress", Mode::Sync, false, tutor_progress_args, &bodies::tutor_progress},
    {"tutor_benchmark", Mode::Sync, false, {}, &bodies::tutor_benchmark},
    {"tutor_model_ready", Mode::Sync, false, {}, &bodies::tutor_model_ready},
    {"tutor_voice_ready", Mode::Sync, false, {}, &bodies::tutor_voice_ready},
    {"tutor_download_model", Mode::Sync, false, tutor_download_model_args, &bodies::tutor_download_model},
    {"tutor_download_voice", Mode::Sync, false, tutor_download_voice_args, &bodies::tutor_download_voice},
    {"tutor_listen_start", Mode::Sync, false, tutor_listen_start_args, &bodies::tutor_listen_start},
    {"tutor_listen_cancel", Mode::Sync, false, {}, &bodies::tutor_listen_cancel},
    {"tutor_listen_finish", Mode::Sync, false, {}, &bodies::tutor_listen_finish},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kTable; }

const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : kTable)
    if (spec.name == name) return &spec;
  return nullptr;
}

std::string not_built_text(std::string_view command) {
  return "ainda não disponível nesta versão: " + std::string(command);
}

}  // namespace tavro::commands
