// The language tutor: its window, content lists, lessons, review, placement, voice and the
// teacher model. The bodies' logic lives in app/tutor; these rows decode and dispatch.
#include <memory>

#include "area.hpp"
#include "tavro/app/preferences.hpp"
#include "tavro/app/tutor_cards.hpp"
#include "tavro/app/tutor_lessons.hpp"
#include "tavro/app/tutor_model.hpp"
#include "tavro/app/tutor_placement.hpp"
#include "tavro/app/tutor_review.hpp"
#include "tavro/app/tutor_texts.hpp"
#include "tavro/cloud/endpoints.hpp"
#include "tavro/commands/dispatcher.hpp"
#include "tavro/commands/history_queries.hpp"
#include "tavro/platform/system.hpp"
#include "tavro/tutor_voice/voice_files.hpp"
#include "tavro/tutor_voice/voice_worker.hpp"

namespace tavro::commands {
namespace {

// The pointer is borrowed: the state keeps ownership, and a caller must not hold on to it after
// the command ends. It is null when the state holds no store, and the handlers pass it on as it
// is.
store::HistoryStore* history_of(Call& call) { return call.state().history.get(); }


constexpr ArgSpec tutor_open_window_args[] = {kApp};
// The switch is tested before any window opens, so a disabled tutor answers with the text alone.
// The other handlers in this table do not repeat the test.
CommandResult tutor_open_window(Call& call, const DecodedArgs&) {
  if (!app::tutor_enabled()) return fail("Modo Professor nao esta disponivel nesta versao");
  return null_unless_failed(call.windows().open_tutor_window());
}

CommandResult tutor_list_moods(Call&, const DecodedArgs&) { return app::tutor_list_moods(); }
CommandResult tutor_list_themes(Call&, const DecodedArgs&) { return app::tutor_list_themes(); }

constexpr ArgSpec tutor_list_lessons_args[] = {kState};
// Unlike the lesson detail, the list takes the whole state and not the bare store, and it comes
// from the commands namespace, hence the prefix.
CommandResult tutor_list_lessons(Call& call, const DecodedArgs&) { return commands::tutor_list_lessons(call.state()); }

// These names are the keys the handler below reads, so a rename has to be made in both places. The
// OptText entries may be left out by the page; the Text ones are required.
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
// Optional fields are copied over still unset when the page left them out, so any default for them
// is chosen in app::tutor_start_lesson and not here.
CommandResult tutor_start_lesson(Call& call, const DecodedArgs& args) {
  app::LessonStartArgs a;
  a.mood_id = args.text("moodId");
  a.theme_id = args.opt_text("themeId");
  a.mode = args.text("mode");
  a.level = args.text("level");
  a.l1 = args.text("l1");
  a.target_lang = args.opt_text("targetLang");
  a.name = args.opt_text("name");
  a.interests = args.opt_text("interests");
  a.provider = args.opt_text("provider");
  a.scenario = args.opt_text("scenario");
  return app::tutor_start_lesson(app::tutor_state(), history_of(call), a, account_tab(call));
}

constexpr ArgSpec tutor_send_text_args[] = {kState, {"text", ArgKind::Text}};
// The text belongs to whatever lesson the shared tutor state holds; the page sends no lesson id.
// That makes the order of calls matter: start, then texts, then end.
CommandResult tutor_send_text(Call& call, const DecodedArgs& args) {
  return app::tutor_send_text(app::tutor_state(), history_of(call), args.text("text"));
}

constexpr ArgSpec tutor_end_lesson_args[] = {kState};
// It shares the serial thread and lane with tutor_send_text, so an end sent right after a text
// runs once that turn is over and does not cut it off.
CommandResult tutor_end_lesson(Call& call, const DecodedArgs&) {
  return app::tutor_end_lesson(app::tutor_state(), history_of(call));
}

constexpr ArgSpec tutor_ask_args[] = {{"question", ArgKind::Text}};
// A question gets the tutor state but no history store, unlike a lesson turn.
CommandResult tutor_ask(Call&, const DecodedArgs& args) {
  return app::tutor_ask(app::tutor_state(), args.text("question"));
}

constexpr ArgSpec tutor_lesson_detail_args[] = {kState, {"id", ArgKind::I64}};
// This works from the store alone, without the tutor state, so it can run on the main thread while
// a lesson turn is still waiting on the model.
CommandResult tutor_lesson_detail(Call& call, const DecodedArgs& args) {
  return app::tutor_lesson_detail(history_of(call), args.i64("id"));
}

constexpr ArgSpec tutor_save_reflection_args[] = {kState, {"lessonId", ArgKind::I64}, {"text", ArgKind::Text}};
CommandResult tutor_save_reflection(Call& call, const DecodedArgs& args) {
  return app::tutor_save_reflection(history_of(call), args.i64("lessonId"), args.text("text"));
}

constexpr ArgSpec tutor_progress_args[] = {kState, {"target", ArgKind::OptText}};
CommandResult tutor_progress(Call& call, const DecodedArgs& args) {
  return app::tutor_progress(history_of(call), args.opt_text("target"));
}

constexpr ArgSpec tutor_placement_start_args[] = {{"target", ArgKind::OptText}};
// Placement keeps its progress in the shared tutor state between calls: the answer handler below
// passes nothing but the answer text. Both rows must therefore stay on the same serial lane, or an
// answer could run before its start.
CommandResult tutor_placement_start(Call& call, const DecodedArgs& args) {
  return app::tutor_placement_start(app::tutor_state(), args.opt_text("target"), account_tab(call));
}

constexpr ArgSpec tutor_placement_answer_args[] = {{"answer", ArgKind::Text}};
CommandResult tutor_placement_answer(Call&, const DecodedArgs& args) {
  return app::tutor_placement_answer(app::tutor_state(), args.text("answer"));
}

// The first utterance loads the voice, which can take long: the serial thread runs it.
constexpr ArgSpec tutor_speak_args[] = {{"text", ArgKind::Text}, {"moodId", ArgKind::Text}, {"targetLang", ArgKind::OptText}};
// The result of speak is dropped, so the page gets null even if the utterance fails. A missing
// targetLang is spoken as "en".
CommandResult tutor_speak(Call&, const DecodedArgs& args) {
  (void)tutor_voice::speak(args.text("text"), args.text("moodId"), args.opt_text("targetLang").value_or("en"));
  return Json(nullptr);
}

// This check queues on the serial thread, so its answer comes after the turns and utterances
// already waiting there.
CommandResult tutor_voice_ready(Call&, const DecodedArgs&) { return Json(tutor_voice::voice_installed()); }

constexpr ArgSpec tutor_download_voice_args[] = {kWindow};
CommandResult tutor_download_voice(Call& call, const DecodedArgs&) {
  // A download already under way keeps sending its events; a second one would write the
  // same partial files. As a command task it ends before the events' sink goes away.
  std::shared_ptr<DownloadClaim> held = claim_download(tutor_voice::kokoro_dir());
  // An empty claim means another download holds the folder. The answer is null, the same as for a
  // fresh start, because the page goes on following the first download's events.
  if (!held) return Json(nullptr);
  EventSink& events = call.events();
  const auto& files = cloud::endpoints().voice_files;
  const tutor_voice::VoiceSources sources{files.config, files.voices, files.model_quantized, files.model_full};
  // The task outlives this handler, so it captures no reference to the call itself, only the event
  // sink by reference and its own copies of the claim and the sources. Its copy of the claim keeps
  // the folder taken until the runner destroys the task body, which it does before counting the
  // task as ended. The choice between the quantized and the full model is made inside the task,
  // off the main thread.
  const bool started = call.ctx.tasks.spawn([&events, held, sources] {
    tutor_voice::download_voice(events, sources, tutor_voice::prefer_quantized_kokoro());
  });
  // When no thread could be created, the closure is already gone and the local claim goes on
  // return, so a later attempt can claim the folder again.
  if (!started) {
    // The page follows the download by its events alone.
    tutor_voice::report_voice_download_not_started(events);
    return fail(no_task_text(call.command));
  }
  // Null means only that the download has started; how it ends is told by events.
  return Json(nullptr);
}

CommandResult tutor_benchmark(Call&, const DecodedArgs&) { return app::tutor_speed_check(total_memory_bytes()); }
CommandResult tutor_model_ready(Call&, const DecodedArgs&) { return Json(app::tutor_model_ready()); }

constexpr ArgSpec tutor_download_model_args[] = {kWindow};
// The claim is taken before the task is spawned, so of two quick requests only one gets as far as
// starting a thread.
CommandResult tutor_download_model(Call& call, const DecodedArgs&) {
  app::TutorState& tutor = app::tutor_state();
  std::shared_ptr<DownloadClaim> held = app::claim_tutor_model_download();
  // Here a second request is refused with a text, whereas the voice download answers null in the
  // same case.
  if (!held) return fail(app::tutor_text::kModelAlreadyDownloading);
  EventSink& events = call.events();
  // Capturing the claim, though the body never names it, is what keeps it held while the download
  // runs. Dropping it from the capture list would free the claim as soon as this handler returns.
  if (!call.ctx.tasks.spawn([&tutor, &events, held] { app::run_tutor_model_download(tutor, events); })) {
    // The failure is told twice: by event for a page that follows the download, and by the
    // command's own answer.
    app::report_tutor_model_download_not_started(events);
    return fail(no_task_text(call.command));
  }
  return Json(nullptr);
}

constexpr ArgSpec tutor_listen_start_args[] = {kWindow};
CommandResult tutor_listen_start(Call&, const DecodedArgs&) { return fail("microfone ainda não disponível neste sistema"); }
// One body serves both the cancel and the finish rows. Since tutor_listen_start opens nothing,
// there is nothing to stop and null is enough.
CommandResult tutor_listen_stopped(Call&, const DecodedArgs&) { return Json(nullptr); }

// The lesson turns and the placement wait on the tutor's model or the network, in the order
// the learner spoke, on the tutor's own lane: the tutor window's commands keep their order
// among themselves while no other page waits on a turn. The model download answers at once
// and reports through events.
constexpr CommandSpec kRows[] = {
    {"tutor_open_window", Runs::MainThread, tutor_open_window_args, tutor_open_window, Lane::Tutor},
    {"tutor_list_moods", Runs::MainThread, {}, tutor_list_moods, Lane::Tutor},
    {"tutor_list_themes", Runs::MainThread, {}, tutor_list_themes, Lane::Tutor},
    {"tutor_start_lesson", Runs::SerialThread, tutor_start_lesson_args, tutor_start_lesson, Lane::Tutor},
    {"tutor_send_text", Runs::SerialThread, tutor_send_text_args, tutor_send_text, Lane::Tutor},
    {"tutor_end_lesson", Runs::SerialThread, tutor_end_lesson_args, tutor_end_lesson, Lane::Tutor},
    {"tutor_ask", Runs::SerialThread, tutor_ask_args, tutor_ask, Lane::Tutor},
    {"tutor_list_lessons", Runs::MainThread, tutor_list_lessons_args, tutor_list_lessons, Lane::Tutor},
    {"tutor_lesson_detail", Runs::MainThread, tutor_lesson_detail_args, tutor_lesson_detail, Lane::Tutor},
    {"tutor_save_reflection", Runs::MainThread, tutor_save_reflection_args, tutor_save_reflection, Lane::Tutor},
    {"tutor_speak", Runs::SerialThread, tutor_speak_args, tutor_speak, Lane::Tutor},
    {"tutor_placement_start", Runs::SerialThread, tutor_placement_start_args, tutor_placement_start, Lane::Tutor},
    {"tutor_placement_answer", Runs::SerialThread, tutor_placement_answer_args, tutor_placement_answer, Lane::Tutor},
    {"tutor_progress", Runs::MainThread, tutor_progress_args, tutor_progress, Lane::Tutor},
    {"tutor_benchmark", Runs::MainThread, {}, tutor_benchmark, Lane::Tutor},
    {"tutor_model_ready", Runs::SerialThread, {}, tutor_model_ready, Lane::Tutor},
    {"tutor_voice_ready", Runs::SerialThread, {}, tutor_voice_ready, Lane::Tutor},
    {"tutor_download_model", Runs::MainThread, tutor_download_model_args, tutor_download_model, Lane::Tutor},
    {"tutor_download_voice", Runs::MainThread, tutor_download_voice_args, tutor_download_voice, Lane::Tutor},
    {"tutor_listen_start", Runs::MainThread, tutor_listen_start_args, tutor_listen_start, Lane::Tutor},
    {"tutor_listen_cancel", Runs::MainThread, {}, tutor_listen_stopped, Lane::Tutor},
    {"tutor_listen_finish", Runs::MainThread, {}, tutor_listen_stopped, Lane::Tutor},
};

}  // namespace

// The table's order has no effect on the order in which commands run; that comes from each row's
// thread and lane.
std::span<const CommandSpec> tutor_commands() { return kRows; }

}  // namespace tavro::commands
