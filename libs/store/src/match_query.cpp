#include "tavro/core/unicode.hpp"
#include "tavro/store/queries.hpp"

namespace tavro::store {

std::string match_query(std::string_view query) {
  std::string out;
  for (auto word : split_white_space(query)) {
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
