// The update feed is downloaded: any bytes must read as a release or be refused, and the dates
// and versions inside must format and compare or be refused. Comparing is antisymmetric.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavro/cloud/update_feed.hpp"

using namespace tavro::cloud;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto release = parse_update_feed(text)) {
    // An accepted version is short and plain: it reaches log lines and the tray's label.
    if (release->version.size() > kMaxFeedVersionLength) std::abort();
    for (char c : release->version)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '+' && c != '-') std::abort();
    (void)compare_versions(release->version, "0.5.1");
  } else if (release.error().empty()) {
    std::abort();
  }
  (void)format_release_date(text);
  // Two versions from one input: split at the first blank.
  const auto cut = text.find(' ');
  const std::string_view a = text.substr(0, cut), b = cut == std::string_view::npos ? "" : text.substr(cut + 1);
  const auto ab = compare_versions(a, b), ba = compare_versions(b, a);
  if (ab.has_value() != ba.has_value()) std::abort();
  if (ab && ((*ab < 0) != (*ba > 0) || (*ab == 0) != (*ba == 0))) std::abort();
  return 0;
}
