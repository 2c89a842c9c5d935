#pragma once
// The update feed: one JSON object naming the newest release, where its program file lies
// and the file's minisign signature:
//   {"version": "0.6.0", "notes": "…" | null, "pub_date": "2026-12-01T10:00:00Z" | null,
//    "url": "https://…/tavro", "signature": "untrusted comment: …\n…\ntrusted comment: …\n…\n"}
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"

namespace tavro::cloud {

struct FeedRelease {
  std::string version;
  std::optional<std::string> notes;
  // "YYYY-MM-DD HH:MM:SS +HH:MM:SS"; nullopt when the feed gives no date it can read.
  std::optional<std::string> date;
  std::string url;
  std::string signature;
};

// The longest version a feed may name; a longer one, or one holding anything but ASCII
// letters, digits, ".", "+" and "-", makes the feed unreadable ("feed ilegível").
inline constexpr std::size_t kMaxFeedVersionLength = 64;

Result<FeedRelease> parse_update_feed(std::string_view text);

// An RFC 3339 time ("2026-12-01T10:00:00+02:00") as the calendar date, the time of day and
// the UTC offset with seconds ("2026-12-01 10:00:00 +02:00:00"); nullopt when it does not read.
std::optional<std::string> format_release_date(std::string_view rfc3339);

// Semantic versions (an optional leading "v"; build metadata ignored): negative, zero or
// positive as a is older, the same or newer than b; nullopt when either does not read.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace tavro::cloud
