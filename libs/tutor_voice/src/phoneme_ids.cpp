/*
 * Turns a phoneme string into token ids through a table built from a JSON object, looking up one
 * code point at a time.
 */
#include "tavro/tutor_voice/phoneme_ids.hpp"

#include <limits>

#include "tavro/core/unicode.hpp"

namespace tavro::tutor_voice {

PhonemeVocab build_vocab(const Json& vocab) {
  PhonemeVocab map;
  if (!vocab.is_object()) return map;
  for (const auto& [key, value] : vocab.items()) {
    // Unsigned values are tested first because is_number_integer also accepts them; one above the
    // int64 maximum is dropped instead of wrapping negative.
    if (value.is_number_unsigned()) {
      const auto v = value.get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        map.insert_or_assign(key, static_cast<std::int64_t>(v));
    } else if (value.is_number_integer()) {
      map.insert_or_assign(key, value.get<std::int64_t>());
    }
  }
  return map;
}

std::vector<std::int64_t> phonemes_to_ids(const PhonemeVocab& vocab, std::string_view phonemes) {
  std::vector<std::int64_t> ids;
  if (vocab.empty()) return ids;
  ids.reserve(phonemes.size());
  std::size_t i = 0;
  std::string key;
  while (i < phonemes.size()) {
    const std::size_t start = i;
    next_code_point(phonemes, i);
    // The key is a single code point, so longer vocabulary keys never match; unknown code points
    // are skipped.
    key.assign(phonemes.substr(start, i - start));
    if (auto it = vocab.find(key); it != vocab.end()) ids.push_back(it->second);
  }
  return ids;
}

}  // namespace tavro::tutor_voice
