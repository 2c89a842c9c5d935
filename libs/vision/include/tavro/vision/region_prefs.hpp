#pragma once
// The screen-region translator's two preference files and the bodies of the commands that
// read and write them: `.vision-locked-region` (the region the repeat shortcut uses) and
// `.vision-dismiss` (how long the result card stays). Both are read afresh on every use.
#include <cstdint>
#include <optional>
#include <string_view>

#include "tavro/core/event_sink.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"
#include "tavro/vision/region.hpp"

namespace tavro::vision {

inline constexpr std::string_view kLockedRegionPref = ".vision-locked-region";
inline constexpr std::string_view kDismissPref = ".vision-dismiss";
inline constexpr std::uint32_t kDefaultDismissSecs = 12;

// Six comma-separated integers (monitor_x, monitor_y, x, y, w, h), trimmed only at the ends
// of the whole text; anything else is no region.
std::optional<LockedRegion> parse_locked_region(std::string_view text);
// 0 or 3..120 as they are; every other value, and text that is not a number, gives 12.
std::uint32_t parse_dismiss_secs(std::string_view text);

// Writes the six values; answers the file system's error text.
Status<> save_locked_region(std::int32_t monitor_x, std::int32_t monitor_y, const Region& region);
std::optional<LockedRegion> read_locked_region();
std::uint32_t vision_dismiss_secs();

// Command bodies.
Status<> lock_region(std::int32_t monitor_x, std::int32_t monitor_y, const Region& region);  // "salvar região: {e}"
Json get_vision_locked_region();                                                              // LockedRegion or null
Status<> clear_vision_locked();                                                               // "limpar região: {e}"
// Writes the value as given, reads it back and emits `vision:dismiss-secs` with what reads
// back; "salvar tempo: {e}" and no event when the write fails.
Status<> set_vision_dismiss_secs(EventSink& events, std::uint32_t seconds);

}  // namespace tavro::vision
