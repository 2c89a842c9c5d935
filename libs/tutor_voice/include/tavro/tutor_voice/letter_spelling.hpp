#pragma once
// The letter-by-letter fallback for English words the converter could only read as several
// words (names, acronyms), and the assembly of the phoneme string from the tokens.
#include <string>
#include <string_view>
#include <vector>

#include "tavro/tutor_voice/en_g2p.hpp"

namespace tavro::tutor_voice {

// The word read letter by letter, with one stress mark before its first vowel letter.
std::string spell_letters(std::string_view word);
// True for a token made only of letters whose phonemes, trimmed, still hold a space.
bool should_spell(const G2pToken& token);
// Each token's phonemes (or its spelling) followed by its white space.
std::string join_token_phonemes(const std::vector<G2pToken>& tokens);

}  // namespace tavro::tutor_voice
