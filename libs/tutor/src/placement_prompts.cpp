/*
 * Builds the two prompts of the placement interview and reads the examiner's reply.
 * interviewer_prompt asks for one spoken question on a task and topic, and examiner_prompt asks
 * for a bare level code for the answer given. parse_examiner_level turns that reply into a level,
 * or into nothing when no code stands out in it.
 */
#include "tavro/tutor/placement.hpp"

namespace tavro::tutor {
namespace {

// Plain ranges keep the test independent of the locale, and bytes of multi-byte UTF-8 characters
// count as separators.
bool ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<CefrLevel> parse_examiner_level(std::string_view reply) {
  std::string upper(reply);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Levels are tried from the lowest up, so a reply naming both A2 and B1 gives A2, whichever
  // comes first in the text.
  for (CefrLevel level = 0; level <= 5; ++level) {
    const std::string_view code = cefr_code(level);
    const auto at = upper.find(code);
    if (at == std::string::npos) continue;
    // The code must stand as its own word: "b1." matches B1 after upper-casing, while "B12" fails
    // on the digit that follows.
    const bool clear_before = at == 0 || !ascii_alnum(upper[at - 1]);
    const bool clear_after = at + code.size() >= upper.size() || !ascii_alnum(upper[at + code.size()]);
    if (clear_before && clear_after) return level;
  }
  return std::nullopt;
}

std::string examiner_prompt(std::string_view language, std::string_view task, std::string_view question,
                            std::string_view answer) {
  std::string p;
  p += "You are a CEFR speaking examiner for ";
  p += language;
  p += ". The learner was asked to ";
  p += task;
  p += ".\nQUESTION: \"";
  p += question;
  p += "\"\nLEARNER'S ANSWER: \"";
  p += answer;
  p += "\"\n\n";
  p += "Rate ONLY the CEFR level this answer DEMONSTRATES, judging range of language, grammatical accuracy, fluency "
       "and coherence together (not length, not the topic). Be strict and realistic: a very short, broken, or "
       "off-topic answer is A1; rich, accurate, nuanced spontaneous speech is C1/C2. If the learner answered in "
       "another language or said nothing usable, output A1.\n";
  // The wording asks for the form parse_examiner_level looks for, so the two should change
  // together.
  p += "Output EXACTLY one token \xe2\x80\x94 the level code \xe2\x80\x94 and nothing else: A1, A2, B1, B2, C1 or C2.";
  return p;
}

std::string interviewer_prompt(std::string_view interviewer, std::string_view language, std::string_view task,
                               std::string_view topic) {
  std::string p;
  p += "You are ";
  p += interviewer;
  p += ", giving a short spoken ";
  p += language;
  p += " placement interview. Ask the learner ONE natural, friendly question in ";
  p += language;
  p += " about \"";
  p += topic;
  p += "\" that gets them to ";
  p += task;
  p += ". One question only \xe2\x80\x94 no preamble, no meta, no translation. Keep it to one or two sentences, as "
       "you would actually say it out loud.";
  return p;
}

}  // namespace tavro::tutor
