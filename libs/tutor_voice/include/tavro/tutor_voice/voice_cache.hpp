#pragma once
// Voice style arrays, read from the voice archive on first use and kept for the life of the
// process; each request copies out the one 256-float row its length calls for.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tavro/core/result.hpp"
#include "tavro/tutor_voice/npy.hpp"

namespace tavro::tutor_voice {

inline constexpr std::size_t kStyleWidth = 256;

// The row for a sequence of n ids: the last row when n is past the end.
std::uint64_t style_row(std::uint64_t rows, std::uint64_t n_ids);
// That row of a voice array, or the error text.
Result<std::vector<float>> style_vector(const VoiceArray& voice, std::uint64_t n_ids);

class VoiceCache {
 public:
  // The style row for n ids of `voice`, reading the archive at `archive` when the voice is
  // not cached yet. A failure caches nothing, so the next request reads again.
  Result<std::vector<float>> style(const std::filesystem::path& archive, const std::string& voice, std::uint64_t n_ids);

  bool contains(const std::string& voice) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, VoiceArray, std::less<>> voices_;
  bool broken_ = false;  // a fault escaped while the lock was held
};

// The cache every engine of the process shares.
VoiceCache& voice_cache();

}  // namespace tavro::tutor_voice
