// The language tutor. Its lessons, placement, voice and downloads are not in this build yet;
// the window switch, the lesson list and the listening commands are.
#include "area.hpp"
#include "tavro/commands/history_queries.hpp"
#include "tavro/app/preferences.hpp"

namespace tavro::commands {
namespace {

CommandResult waiting_for_tutor(Call& call, const DecodedArgs&) { return not_built(call); }

constexpr ArgSpec tutor_open_window_args[] = {kApp};
CommandResult tutor_open_window(Call& call, const DecodedArgs&) {
  if (!app::tutor_enabled()) return fail("Modo Professor nao esta disponivel nesta versao");
  return null_unless_failed(call.windows().open_tutor_window());
}

constexpr ArgSpec tutor_list_lessons_args[] = {kState};
CommandResult tutor_list_lessons(Call& call, const DecodedArgs&) { return commands::tutor_list_lessons(call.state()); }

constexpr ArgSpec tutor_start_lesson_args[] = {
    kState,
    {"moodId", ArgKind::Text},
    {"themeId", ArgKind::OptText},
    {"mode", ArgKind::Text},
    {"level", ArgKind::Text},
    {"l1", ArgKind::Text},
    {"targetLang", ArgKind::OptText},
    {"name", ArgKind::OptText},
    {"interests", ArgKind::OptText},
    {"provider", ArgKind::OptText},
    {"scenario", ArgKind::OptText},
};
constexpr ArgSpec tutor_send_text_args[] = {kState, {"text", ArgKind::Text}};
constexpr ArgSpec tutor_end_lesson_args[] = {kState};
constexpr ArgSpec tutor_ask_args[] = {{"question", ArgKind::Text}};
constexpr ArgSpec tutor_lesson_detail_args[] = {kState, {"id", ArgKind::I64}};
constexpr ArgSpec tutor_save_reflection_args[] = {kState, {"lessonId", ArgKind::I64}, {"text", ArgKind::Text}};
constexpr ArgSpec tutor_speak_args[] = {{"text", ArgKind::Text}, {"moodId", ArgKind::Text}, {"targetLang", ArgKind::OptText}};
constexpr ArgSpec tutor_placement_start_args[] = {{"target", ArgKind::OptText}};
constexpr ArgSpec tutor_placement_answer_args[] = {{"answer", ArgKind::Text}};
constexpr ArgSpec tutor_progress_args[] = {kState, {"target", ArgKind::OptText}};
constexpr ArgSpec tutor_download_model_args[] = {kWindow};
constexpr ArgSpec tutor_download_voice_args[] = {kWindow};

constexpr ArgSpec tutor_listen_start_args[] = {kWindow};
CommandResult tutor_listen_start(Call&, const DecodedArgs&) { return fail("microfone ainda não disponível neste sistema"); }
CommandResult tutor_listen_stopped(Call&, const DecodedArgs&) { return Json(nullptr); }

// The lesson turns wait on the tutor's model or the network, in the order the learner spoke.
constexpr CommandSpec kRows[] = {
    {"tutor_open_window", Runs::MainThread, tutor_open_window_args, tutor_open_window},
    {"tutor_list_moods", Runs::MainThread, {}, waiting_for_tutor},
    {"tutor_list_themes", Runs::MainThread, {}, waiting_for_tutor},
    {"tutor_start_lesson", Runs::SerialThread, tutor_start_lesson_args, waiting_for_tutor},
    {"tutor_send_text", Runs::SerialThread, tutor_send_text_args, waiting_for_tutor},
    {"tutor_end_lesson", Runs::SerialThread, tutor_end_lesson_args, waiting_for_tutor},
    {"tutor_ask", Runs::SerialThread, tutor_ask_args, waiting_for_tutor},
    {"tutor_list_lessons", Runs::MainThread, tutor_list_lessons_args, tutor_list_lessons},
    {"tutor_lesson_detail", Runs::MainThread, tutor_lesson_detail_args, waiting_for_tutor},
    {"tutor_save_reflection", Runs::MainThread, tutor_save_reflection_args, waiting_for_tutor},
    {"tutor_speak", Runs::SerialThread, tutor_speak_args, waiting_for_tutor},
    {"tutor_placement_start", Runs::SerialThread, tutor_placement_start_args, waiting_for_tutor},
    {"tutor_placement_answer", Runs::SerialThread, tutor_placement_answer_args, waiting_for_tutor},
    {"tutor_progress", Runs::MainThread, tutor_progress_args, waiting_for_tutor},
    {"tutor_benchmark", Runs::MainThread, {}, waiting_for_tutor},
    {"tutor_model_ready", Runs::MainThread, {}, waiting_for_tutor},
    {"tutor_voice_ready", Runs::MainThread, {}, waiting_for_tutor},
    {"tutor_download_model", Runs::MainThread, tutor_download_model_args, waiting_for_tutor},
    {"tutor_download_voice", Runs::MainThread, tutor_download_voice_args, waiting_for_tutor},
    {"tutor_listen_start", Runs::MainThread, tutor_listen_start_args, tutor_listen_start},
    {"tutor_listen_cancel", Runs::MainThread, {}, tutor_listen_stopped},
    {"tutor_listen_finish", Runs::MainThread, {}, tutor_listen_stopped},
};

}  // namespace

std::span<const CommandSpec> tutor_commands() { return kRows; }

}  // namespace tavro::commands
