#pragma once
// The kinds of command arguments and the decoded values a body reads by key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tavro/core/json.hpp"

namespace tavro::commands {

// A rectangle in physical pixels, as the selection page and the result card send it.
struct Region {
  std::int32_t x = 0, y = 0;
  std::uint32_t w = 0, h = 0;
  bool operator==(const Region&) const = default;
};
Json to_json(const Region& r);

enum class ArgKind {
  Text,
  OptText,
  Bool,
  F64,
  I32,
  U32,
  I64,
  OptI64,
  Region,
  // Supplied by the dispatcher, never read from the page's object.
  State,
  App,
  Window,
};

struct ArgSpec {
  std::string_view key;  // empty for the injected kinds
  ArgKind kind;
};

bool is_injected(ArgKind kind);

// The keyed arguments of one invoke after decoding. Bodies ask for each key with the
// accessor of the kind the table gives it; asking for a key the table does not list is a
// programming error and aborts.
class DecodedArgs {
 public:
  using Value = std::variant<std::monostate, std::string, bool, double, std::int64_t, Region>;

  void put(std::string_view key, Value v) { values_.emplace_back(key, std::move(v)); }

  const std::string& text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  double f64(std::string_view key) const;
  std::int32_t i32(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::int64_t i64(std::string_view key) const;
  std::optional<std::int64_t> opt_i64(std::string_view key) const;
  const Region& region(std::string_view key) const;

 private:
  const Value& at(std::string_view key) const;
  std::vector<std::pair<std::string_view, Value>> values_;
};

}  // namespace tavro::commands
