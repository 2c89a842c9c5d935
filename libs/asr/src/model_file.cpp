/*
 * Checks that the id is a plain file name before model_path sees it.
 */
#include "tavro/asr/model_file.hpp"

#include "tavro/core/data_dir.hpp"

namespace tavro::asr {

std::optional<std::filesystem::path> whisper_model_file(std::string_view id) {
  if (!is_plain_file_name(id)) return std::nullopt;
  return model_path(id);
}

}  // namespace tavro::asr
