/*
 * Turns text into JSON and back without throwing on malformed input. Text passes a nesting scan,
 * then the parser, and a refusal by either comes back as an error message. Looking up a string
 * member gives nothing when the value has another shape.
 */
#include "tavro/core/json.hpp"

namespace tavro {

// An indent of -1 gives one line; replace writes U+FFFD for invalid UTF-8, where the default
// handler throws.
std::string dump_compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool json_nests_deeper_than(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char ch : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (ch == '\\') {
        escaped = true;
      } else if (ch == '"') {
        in_string = false;
      }
      continue;
    }
    switch (ch) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // With a limit of 2, "[[" passes and a third opening bracket returns true.
        if (++depth > max_depth) return true;
        break;
      case ']':
      case '}':
        // A stray closer must not wrap the unsigned depth; the parser rejects such text later.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

Result<Json> parse_json(std::string_view text) {
  // Checked before parsing: the parser itself is iterative, but the tree it built would be
  // copied and dumped recursively by every caller.
  if (json_nests_deeper_than(text, kMaxJsonDepth)) return fail(std::string(kJsonTooDeep));
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return fail(std::string(kJsonInvalid));
  return j;
}

std::optional<std::string> json_string(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace tavro
