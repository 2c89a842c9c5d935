#pragma once
// Typed reading of TOML values into records, in the manner of a strict deserialiser: exact
// key names, unknown keys skipped, no conversion between kinds, and records that may also be
// written by position as an array.
#include <toml++/toml.hpp>

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "key_path.hpp"
#include "tavro/core/result.hpp"

namespace tavro::tutor::toml_read {

// The message with the key it arose under, when there is one.
std::string located(std::string_view message, const std::string& path);

std::string describe(const toml::node& node);
std::string invalid_type(const toml::node& node, std::string_view expected, const std::string& path);

Result<std::string> text(const toml::node& node, const std::string& path);
Result<std::vector<std::string>> text_list(const toml::node& node, const std::string& path);

// A table's entries in the order they stand in the document.
std::vector<std::pair<std::string_view, const toml::node*>> entries_in_order(const toml::table& table);

template <class T>
Status<> assign(Result<T> r, T& out) {
  if (!r) return fail(std::move(r).error());
  out = std::move(r).value();
  return {};
}

template <class Rec>
struct FieldSpec {
  std::string_view name;
  bool required;
  Status<> (*read)(const toml::node& node, const std::string& path, Rec& rec);
};

inline constexpr std::size_t kNoPositional = std::numeric_limits<std::size_t>::max();

// Reads a record from a table by key, or from an array by position when min_positional is not
// kNoPositional (fewer elements than that fail; elements past the last field are ignored).
template <class Rec>
Result<Rec> read_record(const toml::node& node, const std::string& path, std::string_view struct_name,
                        std::span<const FieldSpec<Rec>> fields, std::size_t min_positional) {
  Rec rec{};
  if (const toml::table* table = node.as_table()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : entries_in_order(*table)) {
      for (std::size_t f = 0; f < fields.size(); ++f) {
        if (fields[f].name != key) continue;
        if (auto st = fields[f].read(*value, child_path(path, key), rec); !st) return fail(std::move(st).error());
        seen[f] = true;
        break;
      }
    }
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (fields[f].required && !seen[f])
        return fail(located("missing field `" + std::string(fields[f].name) + "`", path));
    }
    return rec;
  }
  if (const toml::array* array = node.as_array(); array && min_positional != kNoPositional) {
    if (array->size() < min_positional) {
      return fail(located("invalid length " + std::to_string(array->size()) + ", expected " +
                              std::string(struct_name) + " with " + std::to_string(fields.size()) + " elements",
                          path));
    }
    for (std::size_t i = 0; i < array->size() && i < fields.size(); ++i) {
      if (auto st = fields[i].read(*array->get(i), index_path(path, i), rec); !st) return fail(std::move(st).error());
    }
    return rec;
  }
  return fail(invalid_type(node, struct_name, path));
}

// A table from language codes to records of one kind.
template <class Rec, class Map>
Status<> read_lang_map(const toml::node& node, const std::string& path, std::string_view struct_name,
                       std::span<const FieldSpec<Rec>> fields, Map& out) {
  const toml::table* table = node.as_table();
  if (!table) return fail(invalid_type(node, "a map", path));
  Map result;
  for (const auto& [key, value] : entries_in_order(*table)) {
    auto rec = read_record<Rec>(*value, child_path(path, key), struct_name, fields, 0);
    if (!rec) return fail(std::move(rec).error());
    result.emplace(std::string(key), std::move(rec).value());
  }
  out = std::move(result);
  return {};
}

// A sequence of records of one kind.
template <class Rec>
Result<std::vector<Rec>> read_record_list(const toml::node& node, const std::string& path, std::string_view struct_name,
                                          std::span<const FieldSpec<Rec>> fields, std::size_t min_positional) {
  const toml::array* array = node.as_array();
  if (!array) return fail(invalid_type(node, "a sequence", path));
  std::vector<Rec> out;
  out.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    auto rec = read_record<Rec>(*array->get(i), index_path(path, i), struct_name, fields, min_positional);
    if (!rec) return fail(std::move(rec).error());
    out.push_back(std::move(rec).value());
  }
  return out;
}

// Parses a document; syntax errors and repeated keys come back as text.
Result<toml::table> parse_document(std::string_view text);

}  // namespace tavro::tutor::toml_read
