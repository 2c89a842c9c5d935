#pragma once
// The speech model's phoneme vocabulary (the "vocab" object of its config.json) and the
// mapping of a phoneme string to token ids, one per known character.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tavro/core/json.hpp"

namespace tavro::tutor_voice {

using PhonemeVocab = std::unordered_map<std::string, std::int64_t>;

// Every member whose value is an integer that fits 64 signed bits; others are passed over.
PhonemeVocab build_vocab(const Json& vocab);
// Looks each character (code point) up as a one-character key; unknown ones are skipped.
std::vector<std::int64_t> phonemes_to_ids(const PhonemeVocab& vocab, std::string_view phonemes);

}  // namespace tavro::tutor_voice
