#pragma once
// The voice archive: a ZIP file (NumPy's .npz layout) with one array per voice. Entries may
// be stored, deflated, bzip2- or zstd-compressed; zstd entries are decoded with libzstd
// when the installed libzip was built without it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"

namespace tavro::tutor_voice {

// The largest entry read, decompressed; a voice is about half a MiB.
inline constexpr std::uint64_t kMaxVoiceEntryBytes = 8u << 20;

struct EntryError {
  bool missing = false;  // the archive has no entry of that name
  std::string message;
};

class VoiceArchive {
 public:
  // Only a regular file is opened. own_zstd decodes zstd entries here even when libzip could
  // (tests use it to run that path).
  static Result<VoiceArchive> open(const std::filesystem::path& path, bool own_zstd = false);

  VoiceArchive(VoiceArchive&&) noexcept;
  VoiceArchive& operator=(VoiceArchive&&) noexcept;
  ~VoiceArchive();

  std::uint64_t entries() const;
  // The whole entry of exactly this name, decompressed; refused past kMaxVoiceEntryBytes.
  Result<std::string, EntryError> read(std::string_view name) const;

 private:
  struct Impl;
  explicit VoiceArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavro::tutor_voice
