/*
 * Answers the tutor commands without keeping any state between calls. Opening the window passes an
 * enabled check and then goes to the window layer, the lesson, placement and voice commands go to
 * not_built, and the listening commands give fixed answers.
 */
#include "bodies.hpp"
#include "tavro/app/preferences.hpp"

// The tutor's lessons, placement, voice and downloads are not in this build yet; the
// window switch and the listening commands are.
namespace tavro::commands::bodies {

CommandResult tutor_open_window(Call& call, const DecodedArgs&) {
  // Checked before the window layer is reached, so a disabled tutor gives the page an error and
  // opens nothing.
  if (!app::tutor_enabled()) return fail("Modo Professor nao esta disponivel nesta versao");
  return null_or(call.windows().open_tutor_window());
}

// The call is handed over because run_command stores the command's name in it, which lets one
// helper serve all these bodies.
CommandResult tutor_list_moods(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_list_themes(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_start_lesson(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_send_text(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_end_lesson(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_ask(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_lesson_detail(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_save_reflection(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_speak(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_placement_start(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_placement_answer(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_progress(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_benchmark(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_model_ready(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_voice_ready(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_download_model(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult tutor_download_voice(Call& call, const DecodedArgs&) { return not_built(call); }

// Refused at the start, so the page learns at once that nothing is being recorded.
CommandResult tutor_listen_start(Call&, const DecodedArgs&) { return fail("microfone ainda não disponível neste sistema"); }
// Succeeds with null, since no listening can have started and a page that cancels anyway should
// not see an error.
CommandResult tutor_listen_cancel(Call&, const DecodedArgs&) { return Json(nullptr); }
// Null stands for no speech: there is no recording to turn into text.
CommandResult tutor_listen_finish(Call&, const DecodedArgs&) { return Json(nullptr); }

}  // namespace tavro::commands::bodies
