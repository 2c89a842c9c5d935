/*
 * Converts a lesson recap to JSON and back, and a chat turn to JSON. Writing goes through
 * recap_json. Reading goes through strict_json::parse, whose tree keeps repeated members, and then
 * through small typed readers that either fill their output or return an error naming the path of
 * the bad value. Both Recap and Correction can be read from an object by key or from an array by
 * position. The first error ends the read, so the caller gets a whole Recap or none.
 */
#include "tavro/tutor/recap.hpp"

#include <array>

#include "key_path.hpp"
#include "strict_json.hpp"

namespace tavro::tutor {
namespace {

using strict_json::Node;
using Kind = Node::Kind;

// Paths grow as the readers descend, so a null note in the second correction reads "invalid type:
// null, expected a string at `corrections[1].note`".
std::string at(std::string_view message, const std::string& path) {
  std::string out(message);
  if (!path.empty()) out += " at `" + path + "`";
  return out;
}

std::string invalid(const Node& n, std::string_view expected, const std::string& path) {
  return at("invalid type: " + strict_json::describe(n) + ", expected " + std::string(expected), path);
}

Status<> read_text(const Node& n, const std::string& path, std::string& out) {
  if (n.kind != Kind::String) return fail(invalid(n, "a string", path));
  out = n.text;
  return {};
}

// Collects into a local list and hands it over at the end, so a bad element leaves out as it was.
Status<> read_text_list(const Node& n, const std::string& path, std::vector<std::string>& out) {
  if (n.kind != Kind::Array) return fail(invalid(n, "a sequence", path));
  std::vector<std::string> list;
  list.reserve(n.items.size());
  for (std::size_t i = 0; i < n.items.size(); ++i) {
    std::string s;
    if (auto st = read_text(n.items[i], index_path(path, i), s); !st) return st;
    list.push_back(std::move(s));
  }
  out = std::move(list);
  return {};
}

Status<> read_bool(const Node& n, const std::string& path, bool& out) {
  if (n.kind != Kind::Boolean) return fail(invalid(n, "a boolean", path));
  out = n.boolean;
  return {};
}

// Accepts an object, or an array in the order original, improved, note. In both forms note may be
// absent and then keeps its default, while the other two are required.
Status<> read_correction(const Node& n, const std::string& path, Correction& out) {
  Correction c;
  if (n.kind == Kind::Array) {
    if (n.items.size() < 2 || n.items.size() > 3) {
      return fail(at("invalid length " + std::to_string(n.items.size()) +
                         ", expected struct Correction with 2 or 3 elements",
                     path));
    }
    if (auto st = read_text(n.items[0], index_path(path, 0), c.original); !st) return st;
    if (auto st = read_text(n.items[1], index_path(path, 1), c.improved); !st) return st;
    if (n.items.size() == 3)
      if (auto st = read_text(n.items[2], index_path(path, 2), c.note); !st) return st;
    out = std::move(c);
    return {};
  }
  if (n.kind != Kind::Object) return fail(invalid(n, "struct Correction", path));
  static constexpr std::array<std::string_view, 3> kFields{"original", "improved", "note"};
  // Marks the keys met so far; it serves both the duplicate check and the check for required
  // fields after the loop.
  std::array<bool, 3> seen{};
  for (const auto& [key, value] : n.members) {
    std::size_t f = 0;
    while (f < kFields.size() && kFields[f] != key) ++f;
    // Unknown keys are skipped with their values unread, even when repeated.
    if (f == kFields.size()) continue;
    if (seen[f]) return fail(at("duplicate field `" + key + "`", path));
    seen[f] = true;
    std::string& dest = f == 0 ? c.original : f == 1 ? c.improved : c.note;
    if (auto st = read_text(value, child_path(path, key), dest); !st) return st;
  }
  // Can be judged only after the loop, as members may come in whatever order.
  if (!seen[0]) return fail(at("missing field `original`", path));
  if (!seen[1]) return fail(at("missing field `improved`", path));
  out = std::move(c);
  return {};
}

Status<> read_corrections(const Node& n, const std::string& path, std::vector<Correction>& out) {
  if (n.kind != Kind::Array) return fail(invalid(n, "a sequence", path));
  std::vector<Correction> list;
  list.reserve(n.items.size());
  for (std::size_t i = 0; i < n.items.size(); ++i) {
    Correction c;
    if (auto st = read_correction(n.items[i], index_path(path, i), c); !st) return st;
    list.push_back(std::move(c));
  }
  out = std::move(list);
  return {};
}

// The order is shared by three places: the cases of read_recap_field, the positions in the array
// form, and the indexes of seen in read_recap. A new field must be added to these together, and to
// recap_json, or it won't survive a round trip.
constexpr std::array<std::string_view, 7> kRecapFields{
    "vocab_new", "key_phrases_used", "corrections", "takeaway_tip", "success_met", "metacog_question", "reflection"};

Status<> read_recap_field(std::size_t f, const Node& n, const std::string& path, Recap& r) {
  switch (f) {
    case 0: return read_text_list(n, path, r.vocab_new);
    case 1: return read_text_list(n, path, r.key_phrases_used);
    case 2: return read_corrections(n, path, r.corrections);
    case 3: return read_text(n, path, r.takeaway_tip);
    case 4: return read_bool(n, path, r.success_met);
    case 5: return read_text(n, path, r.metacog_question);
    // Stands for index 6; callers keep f below the number of names.
    default: return read_text(n, path, r.reflection);
  }
}

}  // namespace

// Writes out the seven fields even when they are empty, under the names read_recap looks for.
Json recap_json(const Recap& r) {
  Json corrections = Json::array();
  for (const auto& c : r.corrections) {
    Json o = Json::object();
    o["original"] = c.original;
    o["improved"] = c.improved;
    o["note"] = c.note;
    corrections.push_back(std::move(o));
  }
  Json j = Json::object();
  j["vocab_new"] = r.vocab_new;
  j["key_phrases_used"] = r.key_phrases_used;
  j["corrections"] = std::move(corrections);
  j["takeaway_tip"] = r.takeaway_tip;
  j["success_met"] = r.success_met;
  j["metacog_question"] = r.metacog_question;
  j["reflection"] = r.reflection;
  return j;
}

std::string write_recap(const Recap& recap) { return dump_compact(recap_json(recap)); }

Result<Recap> read_recap(std::string_view text) {
  auto tree = strict_json::parse(text);
  // Malformed text and excessive nesting end here, before a field is looked at.
  if (!tree) return fail(std::move(tree).error());
  const Node& root = *tree;
  Recap r;
  if (root.kind == Kind::Array) {
    // A shorter array is accepted: three elements fill vocab_new, key_phrases_used and
    // corrections, and the rest keep their defaults. An eighth element is an error.
    if (root.items.size() > kRecapFields.size()) {
      return fail("invalid length " + std::to_string(root.items.size()) + ", expected struct Recap with 7 elements");
    }
    for (std::size_t i = 0; i < root.items.size(); ++i)
      if (auto st = read_recap_field(i, root.items[i], index_path("", i), r); !st) return fail(std::move(st).error());
    return r;
  }
  // The empty path leaves out the "at" part, since the root has no key to name.
  if (root.kind != Kind::Object) return fail(invalid(root, "struct Recap", ""));
  std::array<bool, 7> seen{};
  for (const auto& [key, value] : root.members) {
    std::size_t f = 0;
    while (f < kRecapFields.size() && kRecapFields[f] != key) ++f;
    if (f == kRecapFields.size()) continue;
    // Checked before the value is read, so a repeated key fails whatever its second value is.
    if (seen[f]) return fail("duplicate field `" + key + "`");
    seen[f] = true;
    if (auto st = read_recap_field(f, value, key, r); !st) return fail(std::move(st).error());
  }
  // No field is required in the object form, so `{}` gives a default Recap.
  return r;
}

Json chat_turn_json(const ChatTurn& turn) {
  Json j = Json::object();
  j["role"] = turn.role;
  j["text"] = turn.text;
  return j;
}

}  // namespace tavro::tutor
