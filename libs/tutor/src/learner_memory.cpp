/*
 * Condenses past recaps into short lists without duplicates. Because recaps arrive newest first
 * and a full list takes nothing more, the latest entries win.
 */
#include "tavro/tutor/learner_memory.hpp"

#include <algorithm>

#include "tavro/core/unicode.hpp"

namespace tavro::tutor {
namespace {

// Duplicates are found by exact comparison, so "Cat" and "cat" both stay and each uses a place.
void add_unique(std::vector<std::string>& list, std::size_t cap, std::string entry) {
  if (entry.empty() || list.size() >= cap) return;
  if (std::find(list.begin(), list.end(), entry) != list.end()) return;
  list.push_back(std::move(entry));
}

}  // namespace

LearnerMemory build_learner_memory(std::span<const Recap> newest_first, std::uint32_t lessons_done) {
  LearnerMemory m;
  for (const Recap& r : newest_first) {
    for (const Correction& c : r.corrections) {
      auto original = trim(c.original);
      auto improved = trim(c.improved);
      if (original.empty() || improved.empty()) continue;
      std::string entry(original);
      entry += " \xe2\x86\x92 ";
      entry += improved;
      add_unique(m.recent_corrections, 6, std::move(entry));
    }
    for (const std::string& v : r.vocab_new) add_unique(m.recent_vocab, 10, std::string(trim(v)));
    add_unique(m.recent_reflections, 2, std::string(trim(r.reflection)));
  }
  m.lessons_done = lessons_done;
  return m;
}

}  // namespace tavro::tutor
