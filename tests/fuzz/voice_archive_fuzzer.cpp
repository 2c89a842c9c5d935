// The voice archive is a downloaded ZIP: any bytes must open and read (entries stored,
// deflated or zstd, through libzip and through our own zstd path) or be refused, and an
// entry that reads goes on to the array reader as the voice cache does.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tavro/tutor_voice/npy.hpp"
#include "tavro/tutor_voice/voice_archive.hpp"

using namespace tavro::tutor_voice;

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("tavro-voices-fuzz-" + std::to_string(::getpid()) + ".bin");
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (bool own_zstd : {false, true}) {
    auto archive = VoiceArchive::open(scratch(), own_zstd);
    if (!archive) continue;
    for (const char* name : {"af_heart.npy", "a", ""}) {
      auto entry = archive->read(name);
      if (!entry) {
        if (!entry.error().missing && entry.error().message.empty()) std::abort();
        continue;
      }
      (void)read_npy_f32(*entry);
    }
  }
  std::filesystem::remove(scratch());
  return 0;
}
