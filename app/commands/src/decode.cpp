/*
 * Turns the JSON body of an invoke into typed arguments, or into one error text for the page.
 * decode_args walks the command's specs, finds each key and gives its value to decode_value, which
 * checks it by kind and leaves regions to decode_region. The helpers above them word the refusals:
 * a wrong kind of value is an invalid type, a number out of range an invalid value. Decoding stops
 * at the first failure, so the order of the checks decides which message the page sees.
 */
#include "tavro/commands/decode.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include "tavro/core/unicode.hpp"

namespace tavro::commands {
namespace {

std::string fmt_hex(std::uint32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  return std::string(buf, r.ptr);
}

// A text quoted and escaped the way the decoder's messages show strings; only an excerpt of a
// long one, so a megabyte argument of the wrong kind is not sent back whole.
std::string debug_quoted(std::string_view whole) {
  // Cut before escaping, so the limit counts characters of the source text and an escape is never
  // split.
  const std::string_view s = take_code_points(whole, kMaxQuotedCodePoints);
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    // Moves i past the character, so start to i spans its original bytes for the plain copy below.
    const char32_t cp = next_code_point(s, i);
    switch (cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0)) {
          out += "\\u{" + fmt_hex(static_cast<std::uint32_t>(cp)) + "}";
        } else {
          out.append(s.substr(start, i - start));
        }
    }
  }
  // Compares bytes with the uncut text; the ellipsis goes inside the closing quote.
  if (s.size() < whole.size()) out += "…";
  out += '"';
  return out;
}

// Shortest text that reads back as the same double, never in exponent form, and always
// with a decimal point ("2.0", "0.0000001").
std::string float_text(double d) {
  // Fixed notation can be long: the largest double has 309 digits and the smallest needs 324
  // decimals, and both fit with a sign.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + describe_found(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& v, std::string_view expected) {
  return "invalid value: " + describe_found(v) + ", expected " + std::string(expected);
}

// An integer kind within [lo, hi]: a JSON integer, else a type error; out of range, a value
// error.
Result<std::int64_t, std::string> integer_in(const Json& v, std::int64_t lo, std::int64_t hi,
                                             std::string_view expected) {
  // Tested first because is_number_integer is true for unsigned values too, and reading
  // 9223372036854775808 as signed would wrap. No lower check is needed, as each lo passed in is
  // zero or negative.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(hi)) return fail(invalid_value(v, expected));
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    // Negative numbers arrive here: -1 for a u32 is an invalid value, not an invalid type.
    if (i < lo || i > hi) return fail(invalid_value(v, expected));
    return i;
  }
  // Floating point numbers end here even when whole, so 2.0 is refused where 2 is accepted.
  return fail(invalid_type(v, expected));
}

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
// Held as 64-bit so that 4294967295 can be compared without wrapping.
constexpr std::int64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

Result<std::int64_t, std::string> region_field(const Json& v, int index) {
  // The first two fields, x and y, may be negative; w and h may not.
  return index < 2 ? integer_in(v, kI32Min, kI32Max, "i32") : integer_in(v, 0, kU32Max, "u32");
}

// The casts lose nothing only because region_field has already checked each number; do not call
// this with unchecked values.
Region make_region(const std::int64_t f[4]) {
  return Region{static_cast<std::int32_t>(f[0]), static_cast<std::int32_t>(f[1]),
                static_cast<std::uint32_t>(f[2]), static_cast<std::uint32_t>(f[3])};
}

}  // namespace

std::string describe_found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "unit value";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: break;
  }
  return "unit value";
}

Result<Region, std::string> decode_region(const Json& v) {
  static constexpr char kFields[4] = {'x', 'y', 'w', 'h'};
  std::int64_t f[4] = {0, 0, 0, 0};
  if (v.is_array()) {
    // Elements are read in order, so a bad element is reported before a wrong length.
    for (std::size_t i = 0; i < 4; ++i) {
      // For [1, 2] the first two elements pass and the loop stops at i = 2, reporting length 2.
      if (i >= v.size())
        return fail("invalid length " + std::to_string(v.size()) + ", expected struct Region with 4 elements");
      auto r = region_field(v[i], static_cast<int>(i));
      if (!r) return fail(std::move(r).error());
      f[i] = *r;
    }
    // Reached only after four good elements, so a bad one among them is reported before the extra
    // length.
    if (v.size() > 4) return fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    return make_region(f);
  }
  if (v.is_object()) {
    bool seen[4] = {false, false, false, false};
    // Values are checked in the order the page wrote them; keys longer than one
    // character, and unknown ones, are ignored.
    for (const auto& [key, value] : v.items()) {
      if (key.size() != 1) continue;
      for (int i = 0; i < 4; ++i) {
        if (key[0] != kFields[i]) continue;
        auto r = region_field(value, i);
        if (!r) return fail(std::move(r).error());
        f[i] = *r;
        seen[i] = true;
      }
    }
    // Runs after every value present has been checked: {"y": "a"} reports the wrong type, while
    // {"h": 1} reports x, the first missing field in x, y, w, h order.
    for (int i = 0; i < 4; ++i)
      if (!seen[i]) return fail(std::string("missing field ") + kFields[i]);
    return make_region(f);
  }
  return fail(invalid_type(v, "struct Region"));
}

Result<DecodedArgs::Value, std::string> decode_value(const Json& v, ArgKind kind) {
  using Value = DecodedArgs::Value;
  switch (kind) {
    case ArgKind::OptText:
      // Null becomes an empty Value; anything else must pass the same check as a required text.
      if (v.is_null()) return Value{};
      [[fallthrough]];
    case ArgKind::Text:
      if (!v.is_string()) return fail(invalid_type(v, "a string"));
      return Value{v.get<std::string>()};
    case ArgKind::Bool:
      if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
      return Value{v.get<bool>()};
    case ArgKind::F64:
      // Integers are accepted for a double; above 2^53 they may round, so 9007199254740993 becomes
      // 9007199254740992.
      if (v.is_number_unsigned()) return Value{static_cast<double>(v.get<std::uint64_t>())};
      if (v.is_number_integer()) return Value{static_cast<double>(v.get<std::int64_t>())};
      if (v.is_number_float()) return Value{v.get<double>()};
      return fail(invalid_type(v, "f64"));
    case ArgKind::I32: {
      auto r = integer_in(v, kI32Min, kI32Max, "i32");
      if (!r) return fail(std::move(r).error());
      // Stays an std::int64_t after the range check, as the U32 and I64 kinds do, so the integer
      // kinds share one stored type.
      return Value{*r};
    }
    case ArgKind::U32: {
      auto r = integer_in(v, 0, kU32Max, "u32");
      if (!r) return fail(std::move(r).error());
      return Value{*r};
    }
    case ArgKind::OptI64:
      if (v.is_null()) return Value{};
      [[fallthrough]];
    case ArgKind::I64: {
      auto r = integer_in(v, kI64Min, kI64Max, "i64");
      if (!r) return fail(std::move(r).error());
      return Value{*r};
    }
    case ArgKind::Region: {
      auto r = decode_region(v);
      if (!r) return fail(std::move(r).error());
      return Value{*r};
    }
    case ArgKind::State:
    case ArgKind::App:
    case ArgKind::Window: break;
  }
  return Value{};
}

Result<DecodedArgs, std::string> decode_args(std::string_view command, std::span<const ArgSpec> specs,
                                             const InvokeBody& body) {
  DecodedArgs out;
  const std::string cmd(command);
  for (const auto& spec : specs) {
    // Injected arguments take nothing from the page, so a command with no others accepts any
    // payload, even bytes.
    if (is_injected(spec.kind)) continue;
    const std::string key(spec.key);
    // Prefixes the reason with key and command, so a failure deep in a region still names the
    // argument it belongs to.
    auto reject = [&](const std::string& reason) {
      return "invalid args `" + key + "` for command `" + cmd + "`: " + reason;
    };
    if (body.is_bytes())
      return fail(reject("command " + cmd + " expected a value for key " + key +
                         " but the IPC call used a bytes payload"));
    const Json& obj = body.json();
    const Json* value = nullptr;
    // A body that is not an object holds no keys: required arguments are then reported missing and
    // optional ones are left empty.
    if (obj.is_object()) {
      auto it = obj.find(key);
      if (it != obj.end()) value = &*it;
    }
    if (!value) {
      // An absent optional key gives the same empty Value as an explicit null, so a body cannot
      // tell them apart.
      if (spec.kind == ArgKind::OptText || spec.kind == ArgKind::OptI64) {
        out.put(spec.key, DecodedArgs::Value{});
        continue;
      }
      return fail(reject("command " + cmd + " missing required key " + key));
    }
    auto decoded = decode_value(*value, spec.kind);
    if (!decoded) return fail(reject(decoded.error()));
    out.put(spec.key, std::move(*decoded));
  }
  // Keys the page sent that no spec names were never looked up, so extra ones cause no error.
  return out;
}

}  // namespace tavro::commands
