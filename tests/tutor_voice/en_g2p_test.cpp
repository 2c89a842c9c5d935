// English tokens from espeak-ng, the letter-spelling fallback and the phoneme string.
#include <gtest/gtest.h>

#include "tavro/tutor_voice/en_g2p.hpp"
#include "tavro/tutor_voice/letter_spelling.hpp"

namespace tavro::tutor_voice {
namespace {

// Follows English text from tokens to the phoneme string. EnglishG2p splits a line into tokens
// that hold text, phonemes and the whitespace after them; normalize_espeak_ipa rewrites affricates
// as single symbols. should_spell finds words that were read out as several words, spell_letters
// gives them a letter-based reading, and join_token_phonemes applies both while it glues the
// tokens together.
TEST(EnglishG2p, TokensCoverTheTextInOrder) {
  auto g2p = EnglishG2p::create();
  ASSERT_TRUE(g2p.ok()) << g2p.error();
  const std::string text = "  Hello,world!  Don’t\tstop—ever (again) at 10:30, U.S. 1,000.";
  const auto tokens = g2p->tokenize(text);
  std::string rebuilt;
  std::vector<std::string> texts;
  for (const auto& t : tokens) {
    // Text plus whitespace must give back the input byte for byte. The two leading spaces
    // therefore need a token with empty text, which is why Hello is tokens[1].
    rebuilt += t.text + t.whitespace;
    if (!t.text.empty()) texts.push_back(t.text);
  }
  EXPECT_EQ(rebuilt, text);
  // Marks inside a number or abbreviation stay, as in "10:30", "1,000" and "U.S", while the last
  // dot of "U.S." becomes a token of its own.
  EXPECT_EQ(texts, (std::vector<std::string>{"Hello", ",", "world", "!", "Don’t", "stop", "—", "ever", "(", "again", ")",
                                              "at", "10:30", ",", "U.S", ".", "1,000", "."}));
  for (const auto& t : tokens) {
    if (t.text.empty()) continue;
    ASSERT_TRUE(t.phonemes.has_value()) << t.text;
    if (t.text == "," || t.text == "!" || t.text == "(" || t.text == ")" || t.text == "." || t.text == "—") {
      EXPECT_EQ(*t.phonemes, t.text);
    } else {
      EXPECT_FALSE(t.phonemes->empty()) << t.text;
      // Digits and separators must have turned into sounds: nothing of "10:30" may survive in its
      // phonemes.
      EXPECT_EQ(t.phonemes->find_first_of("0123456789,.:"), std::string::npos) << t.text << " → " << *t.phonemes;
      EXPECT_EQ(t.phonemes->find("’"), std::string::npos) << t.text << " → " << *t.phonemes;
    }
  }
  EXPECT_NE(tokens[1].phonemes->find("ˈ"), std::string::npos) << *tokens[1].phonemes;  // Hello
  // American English: "water" has the flap and the r-coloured vowel, not a British ending.
  const auto water = g2p->tokenize("water");
  ASSERT_EQ(water.size(), 1u);
  EXPECT_NE(water[0].phonemes->find("ɾ"), std::string::npos) << *water[0].phonemes;
  EXPECT_TRUE(g2p->tokenize("").empty());
}

TEST(EnglishG2p, NormalisesEspeakSymbolsToTheVocabulary) {
  // A t or d with its fricative becomes one symbol, with or without the tie bar. A lone ʃ, the
  // length mark and diphthongs pass through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"tʃˈɜːtʃ", "ʧˈɜːʧ"}, {"dʒˈʌdʒ", "ʤˈʌʤ"}, {"t͡ʃ", "ʧ"}, {"ʃˈuː", "ʃˈuː"}, {"ˈoʊ", "ˈoʊ"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_espeak_ipa(in), out) << in;
}

TEST(LetterSpelling, SpellsLetterByLetterWithOneStress) {
  // Letter groups are read first: in "Schmidt" ch gives tʃ, and in "quay" qu gives kw, whereas a q
  // alone is k. The stress mark goes before the first vowel and is missing when there is none, as
  // in "Xq". Letters past ASCII give no sound, so "Ñandú" leaves ˈɑnd.
  const std::pair<const char*, const char*> cases[] = {
      {"Schmidt", "stʃmˈidt"}, {"quay", "kwˈɑi"},      {"Xq", "ksk"},        {"phone", "fˈoʊnɛ"},
      {"THY", "θˈi"},          {"aeiou", "ˈɑɛioʊu"},   {"Ñandú", "ˈɑnd"},   {"ÉCLAIR", "klˈɑiɹ"},
      {"jazz", "dʒˈɑzz"},      {"gh", "\u0261h"},           {"", ""},
  };
  for (const auto& [word, ph] : cases) EXPECT_EQ(spell_letters(word), ph) << word;
}

TEST(LetterSpelling, SpellsOnlyAllLetterTokensReadAsSeveralWords) {
  // A token is spelled when its text is all letters and its phonemes have a space between sounds.
  const struct {
    G2pToken token;
    bool spelled;
  } cases[] = {
      {{"Schmidt", "ʃ mˈɪt", ""}, true},
      {{"Schmidt", "ʃmˈɪt", ""}, false},        // one word: its phonemes stay
      {{"NASA", " nˈæsə ", ""}, false},         // the only spaces are outer ones
      {{"Ñandú", "ɲ ɑn", ""}, true},            // letters past ASCII count
      {{"R2D2", "ˈɑːɹ tˈuː", ""}, false},       // a digit
      {{"well-known", "wˈɛl nˈoʊn", ""}, false},  // a hyphen
      {{"", "a b", ""}, false},
      {{"abc", std::nullopt, ""}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(should_spell(c.token), c.spelled) << c.token.text;

  const std::vector<G2pToken> tokens{
      {"", std::nullopt, " "}, {"Hi", "hˈaɪ", " "}, {"Xq", "ˈɛks kjˈuː", ""}, {"!", "!", " "},
      {"@", std::nullopt, "  "}, {"R2", "ˈɑːɹ tˈuː", ""}};
  // Xq is respelled as ksk, while R2 keeps its two-word reading because of the digit. "@" has no
  // phonemes but its whitespace remains, so one space after "!" and two after "@" make three.
  EXPECT_EQ(join_token_phonemes(tokens), " hˈaɪ ksk!   ˈɑːɹ tˈuː");
}

}  // namespace
}  // namespace tavro::tutor_voice
