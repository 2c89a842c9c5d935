/*
 * Parses JSON text into a Node tree from nlohmann's parser events instead of its JSON type, so
 * repeated members survive. parse hands a TreeBuilder to the parser, which calls it for values,
 * keys and the start and end of containers. Unfinished containers wait on a stack, and a finished
 * value goes into the top one or becomes the root. A callback that returns false stops the parse,
 * and parse then returns the stored message. describe words a node for the typed readers' errors.
 */
#include "strict_json.hpp"

#include <nlohmann/json.hpp>

namespace tavro::tutor::strict_json {

Node::Node() = default;
Node::Node(const Node&) = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(const Node&) = default;
Node& Node::operator=(Node&&) noexcept = default;
Node::~Node() = default;

namespace {

// Replies come from outside; a tree this deep is no recap or reply, and building (and later
// freeing) it would exhaust the stack.
constexpr std::size_t kMaxDepth = 256;

class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // A fresh Node already has the kind Null.
  bool null() override { return put(Node{}); }
  bool boolean(bool v) override {
    Node n;
    n.kind = Node::Kind::Boolean;
    n.boolean = v;
    return put(std::move(n));
  }
  // The parser sends negative integers here and the others to number_unsigned.
  bool number_integer(number_integer_t v) override {
    Node n;
    n.kind = Node::Kind::Integer;
    n.integer = v;
    return put(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Node n;
    n.kind = Node::Kind::Unsigned;
    n.unsigned_integer = v;
    return put(std::move(n));
  }
  // Keeps the source spelling, so an error shows 1e2 as written and not as 100. Integers too big
  // for 64 bits arrive here too.
  bool number_float(number_float_t v, const string_t& s) override {
    Node n;
    n.kind = Node::Kind::Float;
    n.floating = v;
    n.text = s;
    return put(std::move(n));
  }
  bool string(string_t& v) override {
    Node n;
    n.kind = Node::Kind::String;
    n.text = std::move(v);
    return put(std::move(n));
  }
  // JSON text has no binary values; the interface still demands the method.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (too_deep()) return false;
    open_.push_back({});
    open_.back().node.kind = Node::Kind::Object;
    return true;
  }
  bool key(string_t& k) override {
    // The key waits in its object's entry until the value is complete, even while a nested
    // container is built above it.
    open_.back().key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (too_deep()) return false;
    open_.push_back({});
    open_.back().node.kind = Node::Kind::Array;
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  Node root;
  std::string error_;

 private:
  struct Open {
    Node node;
    std::string key;
  };

  // Must run before a container is pushed: 256 may be open at once, and the next one fails.
  bool too_deep() {
    if (open_.size() < kMaxDepth) return false;
    error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
    return true;
  }

  // A value arriving with nothing open is the whole document.
  bool put(Node n) {
    if (open_.empty()) {
      root = std::move(n);
      return true;
    }
    Open& top = open_.back();
    if (top.node.kind == Node::Kind::Array) {
      top.node.items.push_back(std::move(n));
    } else {
      top.node.members.emplace_back(std::move(top.key), std::move(n));
    }
    return true;
  }
  bool close() {
    // The node has to be moved out before the pop destroys its entry; put then sees the parent on
    // top.
    Node n = std::move(open_.back().node);
    open_.pop_back();
    return put(std::move(n));
  }

  std::vector<Open> open_;
};

}  // namespace

Result<Node> parse(std::string_view text) {
  TreeBuilder builder;
  bool ok = false;
  try {
    // The last argument demands that the input ends after the value.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
  if (!ok) return fail(builder.error_.empty() ? std::string("invalid JSON") : builder.error_);
  // A member of a local isn't moved implicitly, so without the move the tree would be copied.
  return std::move(builder.root);
}

std::string describe(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Boolean: return std::string("boolean `") + (n.boolean ? "true" : "false") + "`";
    case Node::Kind::Integer: return "integer `" + std::to_string(n.integer) + "`";
    case Node::Kind::Unsigned: return "integer `" + std::to_string(n.unsigned_integer) + "`";
    case Node::Kind::Float: return "floating point `" + n.text + "`";
    case Node::Kind::String: return "string \"" + n.text + "\"";
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return "value";
}

}  // namespace tavro::tutor::strict_json
