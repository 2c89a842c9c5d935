/*
 * Answers the voice commands without speaking and checks that the speech files are in the "kokoro"
 * folder.
 */
#include "tavro/app/tutor_voice.hpp"

#include "tavro/core/data_dir.hpp"
#include "tavro/platform/system.hpp"

namespace tavro::app {
namespace {

// The 8-bit model on machines of 1 to 11 GiB, the full one otherwise; decided once.
bool prefer_quantized() {
  static const bool quantized = [] {
    const auto gib = static_cast<std::uint32_t>(total_memory_bytes() >> 30);
    // One unsigned test for both bounds: 1 gives 0 and 11 gives 10, which pass; 12 gives 11 and 0
    // wraps to 4294967295, which do not.
    return gib - 1u < 11u;
  }();
  return quantized;
}

}  // namespace

void tutor_stop_speaking() {}

Json tutor_speak(std::string_view, std::string_view, std::string_view) { return Json(nullptr); }

std::filesystem::path kokoro_dir() { return models_dir() / "kokoro"; }

bool tutor_voice_ready() {
  const std::filesystem::path dir = kokoro_dir();
  std::error_code ec;
  for (const char* name : {prefer_quantized() ? "kokoro-v1.0-q8.onnx" : "kokoro-v1.0.onnx", "voices-v1.0.bin",
                           "config.json"}) {
    // Only presence is checked, not content. A lookup error also gives false and counts as a
    // missing file.
    if (!std::filesystem::exists(dir / name, ec)) return false;
  }
  return true;
}

}  // namespace tavro::app
