#pragma once
// An ONNX model is one protobuf message (ModelProto): a run of fields, each a key and a value
// whose length the field states, to the end of the file. A whole model starts with its format
// version (field 1), and holds its graph (field 7) and the operator sets it imports (field 8),
// which every ONNX writer puts after the graph; a file cut short ends inside a field, or
// before one of them.
#include <filesystem>
#include <string>

#include "tavro/core/result.hpp"

namespace tavro::model_files {

// Nothing when the regular file at path reads as a whole ONNX model; the reason otherwise
// ("não começa como o formato esperado" for another kind of file, "arquivo incompleto (…)" for
// one that ends early).
Status<std::string> check_onnx_file(const std::filesystem::path& path);

}  // namespace tavro::model_files
