// libFuzzer target for the command argument decoder: any bytes, read as a JSON body or as a
// whole page message, must decode or be refused with a well-formed rejection, never crash or
// throw. What is read is also copied, compared, dumped and taken apart the way the shell does
// with a page message, since those recurse once per level of nesting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavro/commands/decode.hpp"

using namespace tavro;
using namespace tavro::commands;

namespace {

// One argument of every kind, in the order a command could list them.
constexpr ArgSpec kEveryKind[] = {
    {"", ArgKind::State}, {"t", ArgKind::Text},   {"ot", ArgKind::OptText}, {"b", ArgKind::Bool},
    {"f", ArgKind::F64},  {"i", ArgKind::I32},    {"u", ArgKind::U32},      {"l", ArgKind::I64},
    {"ol", ArgKind::OptI64}, {"r", ArgKind::Region}, {"", ArgKind::Window},
};

void check_rejection(const std::string& text) {
  if (!std::string_view(text).starts_with("invalid args `")) std::abort();
}

// A page message as the shell handles it: its arguments are taken out, decoded for a command,
// and the answer written back as text.
void handle_as_message(Json message) {
  if (!message.is_object()) return;
  Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
  if (args.is_null()) args = Json::object();
  auto decoded = decode_args("fuzz_command", kEveryKind, InvokeBody(std::move(args)));
  if (!decoded) check_rejection(decoded.error());
  Json reply = Json::object();
  reply["ok"] = decoded.ok();
  reply["value"] = std::move(message);
  (void)dump_compact(reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto json = parse_json(text);
  if (!json) {
    if (json.error() != kJsonTooDeep && json.error() != kJsonInvalid) std::abort();
    if (json.error() == kJsonTooDeep && !json_nests_deeper_than(text, kMaxJsonDepth)) std::abort();
    return 0;
  }

  const Json copy = *json;
  if (copy != *json) std::abort();
  const std::string dumped = dump_compact(copy);
  auto again = parse_json(dumped);
  if (!again) std::abort();
  handle_as_message(copy);

  auto all = decode_args("fuzz_command", kEveryKind, InvokeBody(*json));
  if (!all) check_rejection(all.error());

  // Every kind against the whole value, and a region from it.
  for (const auto& spec : kEveryKind) {
    if (is_injected(spec.kind)) continue;
    auto v = decode_value(*json, spec.kind);
    if (!v && v.error().empty()) std::abort();
  }
  auto region = decode_region(*json);
  if (!region && region.error().empty()) std::abort();
  (void)describe_found(*json);
  if (json->is_object()) {
    for (const auto& [key, value] : json->items()) (void)describe_found(value);
  }
  return 0;
}
