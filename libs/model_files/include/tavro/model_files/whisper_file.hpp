#pragma once
// A ggml Whisper model as whisper.cpp reads it: the magic, eleven hyper-parameters, the mel
// filter bank, the vocabulary, then every tensor the hyper-parameters call for, each as its
// header and its data, up to the end of the file. The file states no length of its own, so a
// file cut anywhere is told by what its parts say of theirs: a part that runs past the end, or
// a tensor table that ends before every tensor was there.
#include <filesystem>
#include <string>

#include "tavro/core/result.hpp"

namespace tavro::model_files {

// Nothing when the regular file at path is a whole ggml Whisper model; the reason otherwise
// ("não começa como o formato esperado" for another kind of file, "arquivo incompleto (…)" for
// one that ends early).
Status<std::string> check_whisper_file(const std::filesystem::path& path);

}  // namespace tavro::model_files
