#pragma once
// Where in a document a value stands, as the tutor's readers word it in their errors:
// "a.b[2].c". Shared by the TOML and the JSON readers, so it holds no parser of its own.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavro::tutor {

// The path of member `key` of the value at path (just the key at the top level).
std::string child_path(const std::string& path, std::string_view key);
// The path of element i of the sequence at path.
std::string index_path(const std::string& path, std::size_t i);

}  // namespace tavro::tutor
