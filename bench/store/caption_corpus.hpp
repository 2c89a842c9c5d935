#pragma once
// The captions the history benchmarks store: nine words each, the first always "the" (the
// common word a search must find everywhere), the rest drawn from a small vocabulary so
// prefixes and pairs of words match many captions, and "zanzibar" in ten captions of a
// million (the rare word). The same seed gives the same captions.
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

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

}  // namespace tavro::bench
