#pragma once
// The screen-region flow as the program runs it: its steps read the program's preferences,
// session, history store, translators and windows.
#include "tavro/app/app_state.hpp"
#include "tavro/vision/flow.hpp"

namespace tavro::commands {

// Valid as long as the state is.
vision::FlowEnv vision_flow_env(app::AppState& state);

}  // namespace tavro::commands
