#pragma once
// The captions the history benchmarks store. The same seed gives the same captions.
//
// corpus_sentence: nine words each, the first always "the", the rest drawn from a small
// vocabulary so prefixes and pairs of words match many captions, and "zanzibar" in ten captions
// of a million (the rare word).
//
// SpokenCorpus: captions as speech gives them, an utterance of 5 to 20 words and its
// translation of about the same length, each word drawn by Zipf's law from a vocabulary of
// 20,000 words per language (the most common ones real, the rest made of syllables, some of
// the Portuguese ones accented): 25 words and 160 bytes a caption on average. "the" is the
// commonest word (in about two captions of five), "weather", "morning" and "coffee" are
// everyday words, and "zanzibar" ends ten captions of a million. The index a history of real speech needs is several times that of the nine-word
// captions: this is the corpus to time the full-text index by.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace tavro::bench {

inline constexpr const char* kCorpusWords[] = {
    "weather", "morning", "people", "market", "river",  "music",  "station", "window",
    "garden",  "letter",  "coffee", "doctor", "engine", "forest", "island",  "kitchen",
    "ladder",  "mirror",  "number", "orange", "pencil", "rabbit", "silver",  "ticket",
    "valley",  "winter",  "yellow", "bridge", "candle", "dinner", "energy",  "flower"};

// Caption number `i` of a run of `rng`.
inline std::string corpus_sentence(std::mt19937& rng, std::int64_t i) {
  std::string s = "the";
  for (int w = 0; w < 8; ++w) {
    s += ' ';
    s += kCorpusWords[rng() % std::size(kCorpusWords)];
  }
  if (i % 100'000 == 7) s += " zanzibar";
  return s;
}

struct CaptionPair {
  std::string original;
  std::string translated;
};

class SpokenCorpus {
 public:
  explicit SpokenCorpus(std::uint32_t seed = 42) : rng_(seed) {
    static constexpr const char* kEnglish[] = {
        "the",   "be",    "to",    "of",    "and",   "a",     "in",    "that",  "have",  "i",
        "it",    "for",   "not",   "on",    "with",  "he",    "as",    "you",   "do",    "at",
        "this",  "but",   "his",   "by",    "from",  "they",  "we",    "say",   "her",   "she",
        "or",    "an",    "will",  "my",    "one",   "all",   "would", "there", "their", "what",
        "so",    "up",    "out",   "if",    "about", "who",   "get",   "which", "go",    "me",
        "when",  "make",  "can",   "like",  "time",  "no",    "just",  "him",   "know",  "take",
        "people", "into", "year",  "your",  "good",  "some",  "could", "them",  "see",   "other",
        "than",  "then",  "now",   "look",  "only",  "come",  "its",   "over",  "think", "also",
        "back",  "after", "use",   "two",   "how",   "our",   "work",  "first", "well",  "way",
        "even",  "new",   "want",  "because", "any", "these", "give",  "day",   "most",  "us"};
    static constexpr const char* kPortuguese[] = {
        "de",    "a",     "o",     "que",   "e",     "do",    "da",    "em",    "um",    "para",
        "é",     "com",   "não",   "uma",   "os",    "no",    "se",    "na",    "por",   "mais",
        "as",    "dos",   "como",  "mas",   "foi",   "ao",    "ele",   "das",   "tem",   "à",
        "seu",   "sua",   "ou",    "ser",   "quando", "muito", "há",   "nos",   "já",    "está",
        "eu",    "também", "só",   "pelo",  "pela",  "até",   "isso",  "ela",   "entre", "era",
        "depois", "sem",  "mesmo", "aos",   "ter",   "seus",  "quem",  "nas",   "me",    "esse",
        "eles",  "estão", "você",  "tinha", "foram", "essa",  "num",   "nem",   "suas",  "meu",
        "às",    "minha", "têm",   "numa",  "pelos", "elas",  "havia", "seja",  "qual",  "será",
        "nós",   "tenho", "lhe",   "deles", "essas", "esses", "pelas", "este",  "fosse", "dele",
        "tempo", "manhã", "café",  "gente", "dia",   "casa",  "ano",   "vez",   "coisa", "bem"};
    std::mt19937 make(seed ^ 0x5bd1e995u);
    english_ = vocabulary(make, std::begin(kEnglish), std::end(kEnglish), false);
    portuguese_ = vocabulary(make, std::begin(kPortuguese), std::end(kPortuguese), true);
    // Everyday words, common enough that a search for them fills a page many times over.
    english_[180] = "weather";
    english_[260] = "morning";
    english_[420] = "coffee";
    weights_ = zipf_weights(kVocabulary);
  }

  // Caption number `i` (the rare word's place depends on it).
  CaptionPair next(std::int64_t i) {
    std::uniform_int_distribution<int> length(5, 20);
    const int words = length(rng_);
    std::uniform_int_distribution<int> spread(-words / 5, words / 5);
    const int translated_words = std::max(3, words + spread(rng_));
    CaptionPair c{sentence(english_, words), sentence(portuguese_, translated_words)};
    if (i % 100'000 == 7) c.original += " zanzibar";
    return c;
  }

 private:
  static constexpr std::size_t kVocabulary = 20'000;

  template <class It>
  static std::vector<std::string> vocabulary(std::mt19937& rng, It first, It last, bool accented) {
    static constexpr const char* kOnsets[] = {"",  "b", "c", "d", "f", "g", "h", "j", "l",  "m",  "n",
                                              "p", "r", "s", "t", "v", "w", "b", "c", "d",  "l",  "m",
                                              "n", "p", "r", "s", "t", "st", "tr", "pr", "ch", "th"};
    static constexpr const char* kVowels[] = {"a", "e", "i", "o", "u", "a", "e", "i", "o", "ea", "ou"};
    static constexpr const char* kAccented[] = {"a", "e", "i", "o", "u", "a", "e", "o", "ã", "é", "ó", "ção"};
    static constexpr const char* kCodas[] = {"", "", "", "", "", "n", "r", "s", "t", "l", "m", "nd"};
    std::vector<std::string> words(first, last);
    std::unordered_set<std::string> seen(words.begin(), words.end());
    seen.insert("zanzibar");
    std::discrete_distribution<int> syllables({0, 25, 45, 22, 8});
    while (words.size() < kVocabulary) {
      std::string w;
      for (int s = syllables(rng); s > 0; --s) {
        w += kOnsets[rng() % std::size(kOnsets)];
        w += accented ? kAccented[rng() % std::size(kAccented)] : kVowels[rng() % std::size(kVowels)];
        w += kCodas[rng() % std::size(kCodas)];
      }
      if (w.size() >= 2 && seen.insert(w).second) words.push_back(std::move(w));
    }
    return words;
  }

  // Zipf-Mandelbrot: the word of rank r is drawn in proportion to 1 / (r + 2.7).
  static std::discrete_distribution<std::size_t> zipf_weights(std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t r = 0; r < n; ++r) w[r] = 1.0 / (static_cast<double>(r) + 2.7);
    return {w.begin(), w.end()};
  }

  std::string sentence(const std::vector<std::string>& vocabulary, int words) {
    std::string s;
    for (int k = 0; k < words; ++k) {
      if (k) s += ' ';
      s += vocabulary[weights_(rng_)];
    }
    return s;
  }

  std::mt19937 rng_;
  std::vector<std::string> english_, portuguese_;
  std::discrete_distribution<std::size_t> weights_;
};

}  // namespace tavro::bench
