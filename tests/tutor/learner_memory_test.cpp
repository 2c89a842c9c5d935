// Condensing recent recaps into the learner memory.
#include <gtest/gtest.h>

#include "tavro/tutor/learner_memory.hpp"

namespace tavro::tutor {
namespace {

// Builds a recap with the fields the condensing tests depend on; everything else keeps its
// default.
Recap with(std::vector<Correction> c, std::vector<std::string> vocab = {}, std::string reflection = "") {
  Recap r;
  r.corrections = std::move(c);
  r.vocab_new = std::move(vocab);
  r.reflection = std::move(reflection);
  return r;
}

TEST(LearnerMemory, NoRecaps) {
  auto m = build_learner_memory({}, 7);
  // The lesson count is passed through as given, not counted from the recaps: 7 with none here,
  // and 3 with five recaps below.
  EXPECT_EQ(m, (LearnerMemory{{}, {}, {}, 7}));
}

TEST(LearnerMemory, NewestFirstUniqueTrimmedAndCapped) {
  std::vector<Correction> seven;
  for (int i = 0; i < 7; ++i) seven.push_back({"o" + std::to_string(i), "i" + std::to_string(i), ""});
  const std::vector<Recap> recaps{
      with({{" I has ", "I have ", "n"}, {"  ", "x", ""}, {"Go", "went", ""}}, {" cat ", "", "dog"}, " first "),
      with({{"I has", "I have", ""}, {"go", "went", ""}, {"y", "\t", ""}}, {"cat", "bird"}, "  "),
      with({}, {}, "first"),
      with({}, {}, "second"),
      with({}, {}, "third"),
  };
  auto m = build_learner_memory(recaps, 3);
  EXPECT_EQ(m.recent_corrections,
            (std::vector<std::string>{"I has \u2192 I have", "Go \u2192 went", "go \u2192 went"}));
  EXPECT_EQ(m.recent_vocab, (std::vector<std::string>{"cat", "dog", "bird"}));
  // Blank and repeated reflections use up no place, so "second" gets in and the limit of two shuts
  // out "third".
  EXPECT_EQ(m.recent_reflections, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(m.lessons_done, 3u);

  // Seven distinct pairs in the newest recap already exceed the limit of six, so the older recap
  // adds nothing.
  const std::vector<Recap> full{with(seven), with({{"old", "new", ""}})};
  auto capped = build_learner_memory(full, 0);
  ASSERT_EQ(capped.recent_corrections.size(), 6u);
  EXPECT_EQ(capped.recent_corrections.front(), "o0 \u2192 i0");
  EXPECT_EQ(capped.recent_corrections.back(), "o5 \u2192 i5");
}

TEST(LearnerMemory, VocabularyStopsAtTen) {
  std::vector<std::string> words;
  for (int i = 0; i < 12; ++i) words.push_back("w" + std::to_string(i));
  auto m = build_learner_memory(std::vector<Recap>{with({}, words)}, 1);
  ASSERT_EQ(m.recent_vocab.size(), 10u);
  // Of w0 to w11 the first ten stay, so the cut falls at the end of the list.
  EXPECT_EQ(m.recent_vocab.back(), "w9");
}

}  // namespace
}  // namespace tavro::tutor
