/*
 * Forwards four page commands to the pipeline when TAVRO_HAVE_PIPELINE is nonzero, and otherwise
 * answers them through not_built. Both branches define the same names, so a command added to one
 * needs its twin in the other to link in either configuration.
 */
#include "bodies.hpp"

#if TAVRO_HAVE_PIPELINE
#include "tavro/app/pipeline_control.hpp"
#endif

namespace tavro::commands::bodies {

#if TAVRO_HAVE_PIPELINE

CommandResult ui_ready(Call& call, const DecodedArgs&) {
  app::ui_ready(call.state());
  return Json(nullptr);
}

CommandResult get_status(Call& call, const DecodedArgs&) { return app::to_json(app::get_status(call.state())); }

CommandResult start_pipeline(Call& call, const DecodedArgs&) {
  // Not automatic: this start comes from an invoked command.
  return null_or(app::start_pipeline(call.state(), /*automatic=*/false));
}

CommandResult stop_pipeline(Call& call, const DecodedArgs&) {
  app::stop_pipeline(call.state());
  return Json(nullptr);
}

#else

CommandResult ui_ready(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult get_status(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult start_pipeline(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult stop_pipeline(Call& call, const DecodedArgs&) { return not_built(call); }

#endif

}  // namespace tavro::commands::bodies
