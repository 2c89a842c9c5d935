// The screen-region translator. Not in this build yet: its arguments are still decoded (and
// refused) exactly as they will be.
#include "area.hpp"

namespace tavro::commands {
namespace {

CommandResult waiting_for_vision(Call& call, const DecodedArgs&) { return not_built(call); }

constexpr ArgSpec vision_capture_args[] = {kApp, {"region", ArgKind::Region}, {"monitor", ArgKind::Region}};
constexpr ArgSpec vision_repeat_last_args[] = {kApp};
constexpr ArgSpec vision_start_snip_args[] = {kApp};
constexpr ArgSpec vision_cancel_snip_args[] = {kApp};
constexpr ArgSpec vision_lock_region_args[] = {
    {"monitorX", ArgKind::I32}, {"monitorY", ArgKind::I32}, {"region", ArgKind::Region}};
constexpr ArgSpec set_vision_dismiss_secs_args[] = {{"seconds", ArgKind::U32}, kApp};

constexpr CommandSpec kRows[] = {
    {"vision_capture", Runs::Task, vision_capture_args, waiting_for_vision},
    {"vision_repeat_last", Runs::Task, vision_repeat_last_args, waiting_for_vision},
    {"vision_start_snip", Runs::MainThread, vision_start_snip_args, waiting_for_vision},
    {"vision_cancel_snip", Runs::MainThread, vision_cancel_snip_args, waiting_for_vision},
    {"vision_lock_region", Runs::MainThread, vision_lock_region_args, waiting_for_vision},
    {"get_vision_locked_region", Runs::MainThread, {}, waiting_for_vision},
    {"clear_vision_locked", Runs::MainThread, {}, waiting_for_vision},
    {"get_vision_dismiss_secs", Runs::MainThread, {}, waiting_for_vision},
    {"set_vision_dismiss_secs", Runs::MainThread, set_vision_dismiss_secs_args, waiting_for_vision},
};

}  // namespace

std::span<const CommandSpec> vision_commands() { return kRows; }

}  // namespace tavro::commands
