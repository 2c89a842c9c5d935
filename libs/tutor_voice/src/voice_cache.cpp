/*
 * Turns a voice name and an id count into one row of that voice's array. VoiceCache::style looks
 * in a most-recent-first list, reads the archive on a miss and cuts the row from the front entry.
 * One mutex guards the list and the broken flag; it stays held while the archive is read, so other
 * callers wait for that load.
 */
#include "tavro/tutor_voice/voice_cache.hpp"

#include <algorithm>
#include <exception>

#include "tavro/tutor_voice/voice_archive.hpp"

namespace tavro::tutor_voice {
namespace {

Result<VoiceArray> read_voice(const std::filesystem::path& archive, const std::string& voice) {
  auto zip = VoiceArchive::open(archive);
  if (!zip) return fail("abrir voices.bin: " + zip.error());
  auto entry = zip->read(voice + ".npy");
  if (!entry) {
    if (entry.error().missing) return fail("voz '" + voice + "' não está no voices.bin");
    return fail("ler voz: " + entry.error().message);
  }
  auto array = read_npy_f32(*entry);
  if (!array) {
    const auto& e = array.error();
    return fail((e.kind == NpyError::Kind::Header ? "ler voz: " : "decodificar voz: ") + e.message);
  }
  return std::move(array).value();
}

}  // namespace

// Longer inputs share the last row: with 510 rows, 20 ids give row 20 and 600 give row 509.
// Testing for zero keeps rows - 1 from wrapping.
std::uint64_t style_row(std::uint64_t rows, std::uint64_t n_ids) { return std::min(rows == 0 ? 0 : rows - 1, n_ids); }

Result<std::vector<float>> style_vector(const VoiceArray& voice, std::uint64_t n_ids) {
  if (voice.shape.empty()) return fail("voices.bin: shape vazio");
  const std::uint64_t row = style_row(voice.shape.front(), n_ids);
  // The division drops a partial row, so a row that passes has all kStyleWidth values even if the
  // shape claims more than data holds.
  if (row >= voice.data.size() / kStyleWidth) return fail("style vector fora do range");
  const auto begin = voice.data.begin() + static_cast<std::ptrdiff_t>(row * kStyleWidth);
  return std::vector<float>(begin, begin + kStyleWidth);
}

Result<std::vector<float>> VoiceCache::style(const std::filesystem::path& archive, const std::string& voice,
                                             std::uint64_t n_ids) {
  std::lock_guard lock(mutex_);
  if (broken_) return fail("cache de vozes envenenado");
  try {
    auto it = std::find_if(voices_.begin(), voices_.end(), [&](const auto& e) { return e.first == voice; });
    if (it != voices_.end()) {
      // Relinks the node without copying its array; both branches leave the wanted voice at the
      // front for the return below.
      voices_.splice(voices_.begin(), voices_, it);
    } else {
      auto array = read_voice(archive, voice);
      if (!array) return fail(std::move(array).error());
      // Evicting only after a successful read means a failed load costs no cached voice.
      if (voices_.size() >= kCachedVoices) voices_.pop_back();
      voices_.emplace_front(voice, std::move(array).value());
    }
    return style_vector(voices_.front().second, n_ids);
  } catch (const std::exception& e) {
    // An exception fails later calls too; a returned failure, such as a missing voice, does not.
    broken_ = true;
    return fail(std::string("cache de vozes envenenado: ") + e.what());
  } catch (...) {
    broken_ = true;
    return fail("cache de vozes envenenado");
  }
}

bool VoiceCache::contains(const std::string& voice) const {
  std::lock_guard lock(mutex_);
  return std::any_of(voices_.begin(), voices_.end(), [&](const auto& e) { return e.first == voice; });
}

std::size_t VoiceCache::size() const {
  std::lock_guard lock(mutex_);
  return voices_.size();
}

VoiceCache& voice_cache() {
  static VoiceCache cache;
  return cache;
}

}  // namespace tavro::tutor_voice
