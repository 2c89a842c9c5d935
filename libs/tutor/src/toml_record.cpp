/*
 * Supplies the plain functions behind the typed TOML readers: key paths, error wording, text and
 * list reading, entry order and document parsing. parse_document yields a table; the record
 * readers walk its entries in document order and extend the path with child_path and index_path as
 * they descend. A value of the wrong kind becomes an error that names that path.
 */
#include "toml_record.hpp"

#include <algorithm>
#include <sstream>

namespace tavro::tutor {

// At the root the key stands alone, so paths carry no leading dot: "a", then "a.b", then "a.b[0]".
std::string child_path(const std::string& path, std::string_view key) {
  if (path.empty()) return std::string(key);
  std::string out = path;
  out += '.';
  out += key;
  return out;
}

std::string index_path(const std::string& path, std::size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

}  // namespace tavro::tutor

namespace tavro::tutor::toml_read {

std::string located(std::string_view message, const std::string& path) {
  std::string out(message);
  if (!path.empty()) out += " for key `" + path + "`";
  return out;
}

std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "string \"" + std::string(*node.as_string()) + "\"";
    case toml::node_type::integer: return "integer `" + std::to_string(node.as_integer()->get()) + "`";
    // Default stream formatting applies: 0.5 prints as 0.5, and 3.0 as 3.
    case toml::node_type::floating_point: {
      std::ostringstream s;
      s << node.as_floating_point()->get();
      return "floating point `" + s.str() + "`";
    }
    case toml::node_type::boolean: return std::string("boolean `") + (node.as_boolean()->get() ? "true" : "false") + "`";
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    // Dates, times and date-times share this word.
    default: return "datetime";
  }
}

std::string invalid_type(const toml::node& node, std::string_view expected, const std::string& path) {
  return located("invalid type: " + describe(node) + ", expected " + std::string(expected), path);
}

Result<std::string> text(const toml::node& node, const std::string& path) {
  if (const auto* s = node.as_string()) return std::string(s->get());
  return fail(invalid_type(node, "a string", path));
}

Result<std::vector<std::string>> text_list(const toml::node& node, const std::string& path) {
  const toml::array* array = node.as_array();
  if (!array) return fail(invalid_type(node, "a sequence", path));
  std::vector<std::string> out;
  out.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    auto item = text(*array->get(i), index_path(path, i));
    // The first bad element ends the read, and its index is in the message.
    if (!item) return fail(std::move(item).error());
    out.push_back(std::move(item).value());
  }
  return out;
}

std::vector<std::pair<std::string_view, const toml::node*>> entries_in_order(const toml::table& table) {
  struct Entry {
    std::string_view key;
    const toml::node* node;
    toml::source_position at;
  };
  std::vector<Entry> entries;
  entries.reserve(table.size());
  for (const auto& [key, value] : table) entries.push_back({key.str(), &value, key.source().begin});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.at.line != b.at.line) return a.at.line < b.at.line;
    return a.at.column < b.at.column;
  });
  std::vector<std::pair<std::string_view, const toml::node*>> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.emplace_back(e.key, e.node);
  return out;
}

Result<toml::table> parse_document(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return fail(std::string(e.description()) + " at line " + std::to_string(at.line) + ", column " +
                std::to_string(at.column));
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

}  // namespace tavro::tutor::toml_read
