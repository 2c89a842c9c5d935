#pragma once
// Where a Whisper model id lives: a file of that name directly in the data folder. The id
// comes from the environment or a preference file, so it must be a plain file name before
// it becomes part of a path.
#include <filesystem>
#include <optional>
#include <string_view>

namespace tavro::asr {

// model_path(id), or nullopt when the id is not a plain file name ("", ".", "..", "/", NUL).
std::optional<std::filesystem::path> whisper_model_file(std::string_view id);

}  // namespace tavro::asr
