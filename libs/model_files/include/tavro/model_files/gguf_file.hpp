#pragma once
// A GGUF model: the magic, the version, the key-value metadata and the tensor table, whose
// entries give each tensor's type, dimensions and offset in the data section that starts at
// the next alignment after the table. A whole file holds the data of every tensor the table
// names; one cut short does not.
#include <filesystem>
#include <string>

#include "tavro/core/result.hpp"

namespace tavro::model_files {

// Nothing when the regular file at path is a whole GGUF model (versions 2 and 3); the reason
// otherwise ("não começa como o formato esperado" for another kind of file, "arquivo
// incompleto (…)" for one that ends early).
Status<std::string> check_gguf_file(const std::filesystem::path& path);

}  // namespace tavro::model_files
