/*
 * Collapses white space and shortens a text to a subject of at most 65 code points, the ellipsis
 * included.
 */
#include "tavro/core/unicode.hpp"
#include "tavro/store/queries.hpp"

namespace tavro::store {

std::optional<std::string> shorten_subject(std::string_view text) {
  std::string joined;
  for (auto piece : split_white_space(text)) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  if (joined.empty()) return std::nullopt;
  constexpr std::size_t kMax = 64;
  if (code_point_count(joined) <= kMax) return joined;

  std::string_view head = take_code_points(joined, kMax);
  // Backing up to the last blank avoids ending on a split word; a single 70-letter word has no
  // blank, so it is cut at 64.
  if (auto blank = head.rfind(' '); blank != std::string_view::npos) head = head.substr(0, blank);
  while (!head.empty() && (head.back() == ':' || head.back() == ';' || head.back() == ',' ||
                           head.back() == '.'))
    head.remove_suffix(1);
  std::string out(head);
  out += "\u2026";
  return out;
}

}  // namespace tavro::store
