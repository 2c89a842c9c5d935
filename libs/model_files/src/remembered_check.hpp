#pragma once
// A model file's check is remembered per file (its path, device and inode, size and
// modification time), so the lists and readiness checks that ask about the same large
// models again and again read each one once. Reading a large model's tensor table is hundreds
// of scattered reads, seconds on a cold disk.
#include <filesystem>
#include <string>

#include "tavro/core/result.hpp"

namespace tavro::model_files {

enum class ModelFormat { Whisper, Gguf, Onnx };

using FileCheckFn = Status<std::string> (*)(const std::filesystem::path&);

// The answer check gave for this very file, or check's answer now. A file changed within the
// last two seconds is checked every time: a change of the same size within the clock's
// granularity would leave its time unchanged.
Status<std::string> remembered_check(const std::filesystem::path& path, ModelFormat format, FileCheckFn check);

}  // namespace tavro::model_files
