#pragma once
// A JSON tree that keeps every member of an object, repeats included, so typed readers can
// reject a field given twice (the common JSON type silently keeps only one).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavro/core/result.hpp"

namespace tavro::tutor::strict_json {

struct Node {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;  // the string, or the number as written for a float
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;

  // Out of line: inside the class Node is still incomplete, and clang's library checks would
  // instantiate the members' destructors there.
  Node();
  Node(const Node&);
  Node(Node&&) noexcept;
  Node& operator=(const Node&);
  Node& operator=(Node&&) noexcept;
  ~Node();
};

// One JSON value, white space (space, tab, LF, CR) allowed around it and nothing else.
Result<Node> parse(std::string_view text);

// "string \"x\"", "integer `5`", "null", "sequence", "map" and the like, for error messages.
std::string describe(const Node& node);

}  // namespace tavro::tutor::strict_json
