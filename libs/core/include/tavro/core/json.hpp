#pragma once
// Records are written with their keys in declaration order, so every JSON object the
// program produces uses the ordered flavour of nlohmann's type.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

using Json = nlohmann::ordered_json;

// An absent optional is written as null, never left out.
template <class T>
Json opt(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// The compact text of j. Bytes of a string that are not UTF-8 become U+FFFD: a plain dump()
// throws on them, and a stray byte from outside must not turn into an exception.
std::string dump_compact(const Json& j);

// Parses text without throwing; nullopt when the text is not JSON.
std::optional<Json> parse_json(std::string_view text);

// Reads a string member; nullopt when missing or not a string.
std::optional<std::string> json_string(const Json& obj, std::string_view key);

}  // namespace tavro
