#pragma once
// Records are written with their keys in declaration order, so every JSON object the
// program produces uses the ordered flavour of nlohmann's type.
#include <nlohmann/json.hpp>

#include "tavro/core/result.hpp"

#include <cstddef>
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

// Text from outside nests at most this deep. Copying, dumping and comparing a tree recurse
// once per level, so a deeper one (a few kilobytes of brackets) would exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 256;
inline constexpr std::string_view kJsonTooDeep = "JSON aninhado além de 256 níveis";
inline constexpr std::string_view kJsonInvalid = "JSON inválido";

// Whether the arrays and objects of text nest deeper than max_depth. Exact for JSON text;
// brackets inside strings do not count.
bool json_nests_deeper_than(std::string_view text, std::size_t max_depth);

// Parses text without throwing. Fails with kJsonInvalid when the text is not JSON and with
// kJsonTooDeep when it nests deeper than kMaxJsonDepth.
Result<Json> parse_json(std::string_view text);

// Reads a string member; nullopt when missing or not a string.
std::optional<std::string> json_string(const Json& obj, std::string_view key);

}  // namespace tavro
