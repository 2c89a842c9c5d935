// A model file comes from a download or sits in the data folder, so its check reads whatever
// bytes are there: any input must be answered (whole or the reason), never read past or
// sized from unchecked numbers. Built once per format, MODEL_CHECK naming the check.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tavro/model_files/gguf_file.hpp"
#include "tavro/model_files/onnx_file.hpp"
#include "tavro/model_files/whisper_file.hpp"

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("tavro-model-fuzz-" + std::to_string(::getpid()) + ".bin");
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  (void)tavro::model_files::MODEL_CHECK(scratch());
  std::filesystem::remove(scratch());
  return 0;
}
