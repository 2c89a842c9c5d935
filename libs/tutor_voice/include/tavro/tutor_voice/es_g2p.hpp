#pragma once
// Spanish text to the speech model's IPA phonemes by orthographic rule: letters become phones
// by their neighbours, b/d/g soften between vowels and glides, and every word with two or
// more nuclei gets a stress mark from its written accent or the default rule.
#include <string>
#include <string_view>

namespace tavro::tutor_voice {

// The phonemes of every word, joined by single spaces; punctuation leaves no trace.
std::string es_phonemize(std::string_view text);
// One word's phonemes; empty when none of its characters has a rule.
std::string es_word_to_ipa(std::string_view word);

bool is_obstruent(char32_t phone);
bool is_liquid(char32_t phone);

}  // namespace tavro::tutor_voice
