#include "bodies.hpp"

// The screen-region translator is not in this build yet; its arguments are still decoded
// (and refused) exactly as they will be.
namespace tavro::commands::bodies {

CommandResult vision_capture(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult vision_repeat_last(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult vision_start_snip(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult vision_cancel_snip(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult vision_lock_region(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult get_vision_locked_region(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult clear_vision_locked(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult get_vision_dismiss_secs(Call& call, const DecodedArgs&) { return not_built(call); }
CommandResult set_vision_dismiss_secs(Call& call, const DecodedArgs&) { return not_built(call); }

}  // namespace tavro::commands::bodies
