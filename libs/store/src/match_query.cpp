#include <algorithm>

#include "tavro/core/unicode.hpp"
#include "tavro/store/queries.hpp"

namespace tavro::store {

std::string match_query(std::string_view query) {
  std::string text(take_code_points(query, kMaxSearchChars));
  // FTS5 reads a NUL as the end of the query text and would answer "unterminated string";
  // like a blank, it only separates words.
  std::replace(text.begin(), text.end(), '\0', ' ');
  std::string out;
  std::size_t words = 0;
  for (auto word : split_white_space(text)) {
    if (words++ == kMaxSearchWords) break;
    if (!out.empty()) out += ' ';
    out += '"';
    for (char ch : word) {
      if (ch == '"') out += '"';
      out += ch;
    }
    out += "\"*";
  }
  return out;
}

}  // namespace tavro::store
