/*
 * Reads back the decoded arguments of one invoke and turns a region into JSON. The typed accessors
 * share one keyed lookup, which aborts on an undeclared key; a declared key read as another
 * variant type throws std::bad_variant_access instead. text and region return references into the
 * stored values, so these last no longer than the DecodedArgs.
 */
#include "tavro/commands/args.hpp"

#include <cstdio>
#include <cstdlib>

namespace tavro::commands {

Json to_json(const Region& r) {
  Json j;
  j["x"] = r.x;
  j["y"] = r.y;
  j["w"] = r.w;
  j["h"] = r.h;
  return j;
}

bool is_injected(ArgKind kind) {
  return kind == ArgKind::State || kind == ArgKind::App || kind == ArgKind::Window;
}

// Scans in insertion order, so the first value wins if a key was put twice.
const DecodedArgs::Value& DecodedArgs::at(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return v;
  // A body reading a key its table row does not declare is a broken invariant.
  std::fprintf(stderr, "[commands] argumento não declarado: %.*s\n", static_cast<int>(key.size()), key.data());
  std::abort();
}

const std::string& DecodedArgs::text(std::string_view key) const { return std::get<std::string>(at(key)); }

// std::monostate marks an absent value; the key itself must still have been put, or at() aborts.
std::optional<std::string> DecodedArgs::opt_text(std::string_view key) const {
  const auto& v = at(key);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return std::get<std::string>(v);
}

bool DecodedArgs::boolean(std::string_view key) const { return std::get<bool>(at(key)); }
double DecodedArgs::f64(std::string_view key) const { return std::get<double>(at(key)); }
std::int32_t DecodedArgs::i32(std::string_view key) const {
  return static_cast<std::int32_t>(std::get<std::int64_t>(at(key)));
}
// The stored std::int64_t covers the whole unsigned range: 3000000000 comes back unchanged, while
// a stored -1 would wrap to 4294967295.
std::uint32_t DecodedArgs::u32(std::string_view key) const {
  return static_cast<std::uint32_t>(std::get<std::int64_t>(at(key)));
}
std::int64_t DecodedArgs::i64(std::string_view key) const { return std::get<std::int64_t>(at(key)); }

std::optional<std::int64_t> DecodedArgs::opt_i64(std::string_view key) const {
  const auto& v = at(key);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return std::get<std::int64_t>(v);
}

const Region& DecodedArgs::region(std::string_view key) const { return std::get<Region>(at(key)); }

}  // namespace tavro::commands
