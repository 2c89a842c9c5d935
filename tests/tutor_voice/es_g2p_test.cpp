// Spanish words and lines to the speech model's stressed IPA.
#include <gtest/gtest.h>

#include "tavro/tutor_voice/es_g2p.hpp"

namespace tavro::tutor_voice {
namespace {

// Checks the rule-based path from Spanish spelling to stressed IPA. es_word_to_ipa converts a
// single word, choosing sounds by their neighbours and placing the stress mark before the stressed
// syllable; es_phonemize splits a line, converts word by word and joins the results with single
// spaces. Sounds at a word's edge do not depend on the word next to it.
TEST(EsG2p, Words) {
  // In "hablar" the final r puts the stress on the last syllable, and bl stays together behind the
  // mark. A b or v between vowels softens to β, as in "llave", but stays b before ɾ in "abra".
  // Glued marks count as characters: in "«casa»" the word no longer ends in a vowel, so the stress
  // moves to the end, and in "¡rápido" the r is no longer first and becomes a tap.
  const std::pair<const char*, const char*> cases[] = {
      {"casa", "\u02c8kasa"},        {"hablar", "a\u02c8bla\u027e"},     {"ciudad", "sju\u02c8\u00f0ad"},
      {"agua", "\u02c8a\u0263wa"},   {"ping\u00fcino", "pin\u02c8\u0261wino"}, {"guerra", "\u02c8\u0261era"},
      {"llave", "\u02c8\u029da\u03b2e"}, {"perro", "\u02c8pero"},       {"honra", "\u02c8onra"},
      {"Israel", "isra\u02c8el"},    {"r\u00e1pido", "\u02c8rapi\u00f0o"}, {"\u00e1rbol", "\u02c8a\u027ebol"},
      {"canci\u00f3n", "kan\u02c8sjon"}, {"jugar", "xu\u02c8\u0263a\u027e"}, {"gente", "\u02c8xente"},
      {"hielo", "\u02c8jelo"},       {"abra", "\u02c8ab\u027ea"},        {"M\u00e9xico", "\u02c8meksiko"},
      {"examen", "ek\u02c8samen"},   {"auto", "\u02c8awto"},             {"whisky", "wis\u02c8ki"},
      {"chico", "\u02c8\u02a7iko"},  {"playa", "\u02c8pla\u029da"},      {"yo", "\u029do"},
      {"\u00f1and\u00fa", "\u0272an\u02c8du"}, {"cig\u00fce\u00f1a", "si\u02c8\u0263we\u0272a"},
      {"averig\u00fc\u00e9", "a\u03b2e\u027ei\u02c8\u0263we"},
      // One nucleus: no mark, accent or not.
      {"fui", "fwi"},                {"qu\u00e9", "ke"},
      // A final y is the vowel i and the word stresses its last nucleus.
      {"hoy", "o\u02c8i"},           {"muy", "mu\u02c8i"},               {"estoy", "esto\u02c8i"},
      {"rey", "re\u02c8i"},
      // Glued marks stay inside the word.
      {"\u00a1r\u00e1pido", "\u02c8\u027eapi\u00f0o"}, {"\u00abcasa\u00bb", "ka\u02c8sa"},
      {"CASA", "\u02c8kasa"},        {"h", ""},                          {"123", ""},
  };
  for (const auto& [word, ipa] : cases) EXPECT_EQ(es_word_to_ipa(word), ipa) << word;
}

TEST(EsG2p, Lines) {
  // Hyphens, apostrophes and Unicode spaces separate words. An em dash does not: "casa—x" is one
  // word that ends in x, so the stress falls on its last syllable. Words without sounds, such as
  // "h" or "42", leave no extra space behind.
  const std::pair<const char*, const char*> cases[] = {
      {"\u00bfPor qu\u00e9 no vienes ma\u00f1ana a la fiesta?",
       "po\u027e ke no \u02c8bjenes ma\u02c8\u0272ana a la \u02c8fjesta"},
      {"Hola, \u00bfc\u00f3mo est\u00e1s?", "\u02c8ola \u02c8komo es\u02c8tas"},
      {"el ni\u00f1o jugaba con el perro", "el \u02c8ni\u0272o xu\u02c8\u0263a\u03b2a kon el \u02c8pero"},
      {"bien-estar l'amour", "bjen es\u02c8ta\u027e l a\u02c8mow\u027e"},
      {"casa\u00a0casa\u2003casa\u3000casa", "\u02c8kasa \u02c8kasa \u02c8kasa \u02c8kasa"},
      {"casa\u2014x", "ka\u02c8saks"},  // the em dash is no separator, nor a sound
      {"  h, 42! ... ", ""},
      {"", ""},
      {" \t\n", ""},
  };
  for (const auto& [text, ipa] : cases) EXPECT_EQ(es_phonemize(text), ipa) << text;
}

TEST(EsG2p, PhoneClasses) {
  for (char32_t p : {U'b', U'd', U'f', U'k', U'p', U't', U'\u0261', U'\u03b2', U'\u00f0', U'\u0263'})
    EXPECT_TRUE(is_obstruent(p));
  for (char32_t p : {U'r', U'l', U'\u027e'}) EXPECT_TRUE(is_liquid(p));
  // The g here is the ASCII letter, not the IPA ɡ (U+0261) in the first list, so the two must not
  // be swapped.
  for (char32_t p : {U'g', U'm', U's', U'a', U'j'}) {
    EXPECT_FALSE(is_obstruent(p));
    EXPECT_FALSE(is_liquid(p));
  }
}

}  // namespace
}  // namespace tavro::tutor_voice
