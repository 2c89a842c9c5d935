#pragma once
// Voice style arrays, read from the voice archive on first use and kept for the next
// requests; each request copies out the one 256-float row its length calls for. Only the
// few voices used last are kept, so a process that went through every voice holds no more
// than a few arrays (each bounded by the archive's entry limit).
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tavro/core/result.hpp"
#include "tavro/tutor_voice/npy.hpp"

namespace tavro::tutor_voice {

inline constexpr std::size_t kStyleWidth = 256;
// A lesson speaks in one voice; a few cover switching moods back and forth.
inline constexpr std::size_t kCachedVoices = 4;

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
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::list<std::pair<std::string, VoiceArray>> voices_;  // the one used last first
  bool broken_ = false;  // a fault escaped while the lock was held
};

// The cache every engine of the process shares.
VoiceCache& voice_cache();

}  // namespace tavro::tutor_voice
