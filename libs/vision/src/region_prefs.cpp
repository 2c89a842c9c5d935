/*
 * Stores the locked region and the dismiss time as short text preferences and turns them back into
 * values. Checking happens on reading, not on saving: text that doesn't parse counts as no region,
 * or as the default time. Both parsers go through parse_field, which refuses partial or
 * out-of-range numbers. The functions that change a setting return a Status with a prefixed
 * message on failure, and a new dismiss time is also announced as an event.
 */
#include "tavro/vision/region_prefs.hpp"

#include <charconv>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "tavro/core/data_dir.hpp"
#include "tavro/core/prefs.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::vision {
namespace {

// A decimal integer with at most one leading sign ("+" always, "-" only when allowed) and
// nothing else around it; from_chars alone would accept neither "+" nor reject a bare sign.
template <class T>
std::optional<T> parse_field(std::string_view s, bool allow_minus) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || (allow_minus && s.front() == '-'))) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  // Overflow beyond 64 bits shows up in `ec`, and trailing characters, as in "12px", in `end`.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (negative) {
    // The negative side reaches one further than the positive: for int32_t, "-2147483648" passes
    // and "-2147483649" doesn't. The magnitude is negated in 64 bits, where that extreme still
    // fits.
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;
    if (magnitude > limit) return std::nullopt;
    return static_cast<T>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
  return static_cast<T>(magnitude);
}

}  // namespace

// Expects monitor x, monitor y, x, y, width and height, as in "0,0,-10,20,300,200", the order
// save_locked_region writes. Only the outer ends are trimmed, so a space after a comma makes the
// text invalid.
std::optional<LockedRegion> parse_locked_region(std::string_view text) {
  text = trim(text);
  std::vector<std::string_view> fields;
  for (;;) {
    const auto comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // A trailing comma yields an empty seventh field and is refused here as well.
  if (fields.size() != 6) return std::nullopt;
  std::int32_t signed_values[4];
  for (int i = 0; i < 4; ++i) {
    auto v = parse_field<std::int32_t>(fields[i], true);
    if (!v) return std::nullopt;
    signed_values[i] = *v;
  }
  auto w = parse_field<std::uint32_t>(fields[4], false);
  auto h = parse_field<std::uint32_t>(fields[5], false);
  if (!w || !h) return std::nullopt;
  return LockedRegion{signed_values[0], signed_values[1], Region{signed_values[2], signed_values[3], *w, *h}};
}

std::uint32_t parse_dismiss_secs(std::string_view text) {
  auto v = parse_field<std::uint32_t>(trim(text), false);
  if (!v) return kDefaultDismissSecs;
  // Zero is accepted beside the range 3 to 120; "2" or "121" gives the default.
  if (*v == 0 || (*v >= 3 && *v <= 120)) return *v;
  return kDefaultDismissSecs;
}

Status<> save_locked_region(std::int32_t monitor_x, std::int32_t monitor_y, const Region& r) {
  const std::string text = std::to_string(monitor_x) + "," + std::to_string(monitor_y) + "," + std::to_string(r.x) +
                           "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," + std::to_string(r.h);
  return save_pref(kLockedRegionPref, text);
}

// A preference that can't be read and one that doesn't parse both come back as nullopt.
std::optional<LockedRegion> read_locked_region() {
  auto text = read_pref(kLockedRegionPref);
  if (!text) return std::nullopt;
  return parse_locked_region(*text);
}

std::uint32_t vision_dismiss_secs() {
  auto text = read_pref(kDismissPref);
  return text ? parse_dismiss_secs(*text) : kDefaultDismissSecs;
}

Status<> lock_region(std::int32_t monitor_x, std::int32_t monitor_y, const Region& region) {
  auto r = save_locked_region(monitor_x, monitor_y, region);
  if (!r) return fail("salvar região: " + r.error());
  return {};
}

Json get_vision_locked_region() {
  auto locked = read_locked_region();
  return locked ? to_json(*locked) : Json(nullptr);
}

Status<> clear_vision_locked() {
  std::error_code ec;
  // Removing a file that doesn't exist sets no error, so clearing twice succeeds.
  std::filesystem::remove(model_path(kLockedRegionPref), ec);
  if (ec) return fail("limpar região: " + ec.message());
  return {};
}

Status<> set_vision_dismiss_secs(EventSink& events, std::uint32_t seconds) {
  auto r = save_pref(kDismissPref, std::to_string(seconds), "salvar tempo: ");
  if (!r) return r;
  // The event carries the value read back from the preference, not `seconds`: after saving 200,
  // listeners are told the default. A failed save returns earlier and emits nothing.
  events.emit("vision:dismiss-secs", Json(vision_dismiss_secs()));
  return {};
}

}  // namespace tavro::vision
