#pragma once
// Argument decoding. The rejection texts copy the wording pages have always received from
// the JSON decoder behind the command bridge, so they are formatted here by hand.
#include <span>
#include <string>
#include <string_view>

#include "tavro/commands/args.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::commands {

// The argument body of an invoke: a JSON object of camelCase keys, or raw bytes, which no
// command accepts for a keyed argument.
class InvokeBody {
 public:
  InvokeBody(Json json = Json::object()) : json_(std::move(json)) {}
  static InvokeBody bytes() {
    InvokeBody b;
    b.bytes_ = true;
    return b;
  }
  bool is_bytes() const { return bytes_; }
  const Json& json() const { return json_; }

 private:
  Json json_;
  bool bytes_ = false;
};

// How the decoder names a JSON value it did not expect: "unit value", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe_found(const Json& v);

// Decodes one value of a keyed kind; the error is the reason part of the rejection.
Result<DecodedArgs::Value, std::string> decode_value(const Json& v, ArgKind kind);
Result<Region, std::string> decode_region(const Json& v);

// Decodes every keyed argument in order; the first failure answers the whole rejection
// text "invalid args `{key}` for command `{command}`: {reason}".
Result<DecodedArgs, std::string> decode_args(std::string_view command, std::span<const ArgSpec> specs,
                                             const InvokeBody& body);

}  // namespace tavro::commands
