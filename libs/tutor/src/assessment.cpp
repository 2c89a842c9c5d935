/*
 * Builds the two prompts that show the model a lesson transcript, one asking for a JSON recap and
 * one answering a learner's question, and turns the recap reply into a Recap. Both prompts spell
 * out language names through language_name and embed the text made by format_transcript. On the
 * way back, parse_recap cuts the object out of the reply, straightens curly quotes, gives the text
 * to the strict read_recap and then drops half-empty corrections.
 */
#include "tavro/tutor/assessment.hpp"

#include <algorithm>

#include "tavro/core/unicode.hpp"
#include "tavro/tutor/system_prompt.hpp"

namespace tavro::tutor {

// Each turn becomes one labelled entry ending in a newline: a tutor's " Hi " and a learner's
// "Hello" give "Tutor: Hi\nLearner: Hello\n". Line breaks inside a turn stay, an empty turn leaves
// just its label, and no turns give an empty string.
std::string format_transcript(std::span<const Turn> turns) {
  std::string out;
  for (const Turn& t : turns) {
    out += t.role == TurnRole::Learner ? "Learner: " : "Tutor: ";
    out += trim(t.text);
    out += '\n';
  }
  return out;
}

// The field names listed in the prompt are the Recap keys that read_recap matches exactly, so a
// renamed key must change in both places. The prompt does not ask for reflection, the seventh
// field of Recap.
std::string assessor_prompt(std::string_view theme, CefrLevel level, std::string_view l1, std::string_view target,
                            std::span<const Turn> turns) {
  const std::string tn(language_name(target));
  const std::string nn(language_name(l1));
  const std::string code(cefr_code(level));
  std::string p;
  p += "You are a " + tn + "-language assessor. Below is a transcript of a " + tn + " lesson (theme: " +
       std::string(theme) + ", learner level: " + code + "). The learner's native language is " + nn +
       "; the language being TAUGHT and assessed is " + tn + ".\n";
  p += "Return ONLY valid JSON with exactly these fields: vocab_new (array of strings), key_phrases_used (array of "
       "strings), corrections (array of objects with \"original\", \"improved\", \"note\"), takeaway_tip (string), "
       "success_met (boolean), metacog_question (string).\n";
  p += "Rules:\n";
  p += "- vocab_new: up to 5 useful " + tn + " words/phrases from the lesson worth learning. NEVER include " + nn +
       " words, proper nouns, or made-up / nonsense words.\n";
  p += "- key_phrases_used: " + tn + " phrases the LEARNER used correctly and naturally.\n";
  p += "- corrections: up to 4 GENUINE " + tn +
       " mistakes the learner made (grammar, word choice, naturalness), focused on patterns. IGNORE jokes and "
       "off-topic banter; if the learner typed " +
       nn + " or nonsense, do NOT treat it as a " + tn + " error to correct.\n";
  // The escapes are the UTF-8 bytes of a dash. The space after \x94 also ends the escape: a hex
  // escape swallows every hex digit that follows, so a letter such as "d" placed directly after it
  // would become part of the number.
  p += "- Use ONLY what is in the transcript \xe2\x80\x94 do not invent. Write \"note\", \"takeaway_tip\" and "
       "\"metacog_question\" in " +
       nn + ", each SHORT (one phrase). Be kind, concrete and useful.\n";
  p += "- Output compact JSON with PLAIN straight quotes only (no smart/curly quotes); write nothing after the final "
       "closing brace.\n";
  p += "\n";
  p += "TRANSCRIPT:\n";
  p += format_transcript(turns);
  return p;
}

std::string qa_prompt(std::string_view theme, CefrLevel level, std::string_view l1, std::string_view target,
                      std::span<const Turn> turns, std::string_view question) {
  const std::string tn(language_name(target));
  const std::string nn(language_name(l1));
  const std::string code(cefr_code(level));
  std::string p;
  p += "You are the student's friendly " + tn + " teacher. They just finished a " + code + " lesson (theme: " +
       std::string(theme) + "). The student's native language is " + nn + ". Below is the full transcript.";
  p += "\n\nTRANSCRIPT:\n";
  p += format_transcript(turns);
  p += "\n";
  p += "The student now asks you a question. It may be written in " + nn +
       " \xe2\x80\x94 understand it and ANSWER it directly; do NOT just translate or 'correct' their question.\n";
  p += "QUESTION: \"";
  p += trim(question);
  p += "\"\n";
  p += "\n";
  p += "- If they ask HOW THEY DID or about their performance in the lesson: give honest, specific, encouraging "
       "feedback from the transcript \xe2\x80\x94 1-2 things they did well and 1-2 things to work on.\n";
  p += "- If they ask about a word / grammar / why something is said a certain way: explain it clearly with a short " +
       tn + " example.\n";
  p += "Reply in 2-4 short sentences, MOSTLY in " + nn + " so it's easy to understand, keeping " + tn +
       " words/examples in " + tn + ". Be warm and concrete, grounded in this lesson. Don't invent.";
  return p;
}

// Compares decoded code points, not bytes, so part of a longer sequence cannot match by accident.
// With both curly double quotes mapped to a straight one, a quoted "Hi" shrinks from 8 bytes
// (3+2+3) to 4.
std::string straighten_quotes(std::string_view text, char32_t a, char32_t b, char32_t with) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    if (cp == a || cp == b) {
      append_utf8(out, with);
    } else {
      out.append(text.substr(start, i - start));  // the original bytes, malformed ones included
    }
  }
  return out;
}

// A side made of whitespace alone counts as blank, while an empty note does not matter. The
// remaining corrections keep their order.
void drop_blank_corrections(Recap& recap) {
  auto& c = recap.corrections;
  c.erase(std::remove_if(c.begin(), c.end(),
                         [](const Correction& x) { return trim(x.original).empty() || trim(x.improved).empty(); }),
          c.end());
}

Result<Recap> parse_recap(std::string_view reply) {
  std::string_view s = trim(reply);
  const auto open = s.find('{');
  // Taking the first opening and the last closing brace sheds chatter or code fences around the
  // object: `Sure: {"a":1} ok` becomes `{"a":1}`. Without such a pair the whole trimmed reply goes
  // on to read_recap, whose error then describes it.
  const auto close = s.rfind('}');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open)
    s = s.substr(open, close - open + 1);
  std::string text = straighten_quotes(s, U'\u201C', U'\u201D', U'"');
  text = straighten_quotes(text, U'\u2018', U'\u2019', U'\'');
  auto recap = read_recap(text);
  if (!recap) return fail("parse recap JSON: " + recap.error());
  // Runs only on a recap that was read successfully; losing every correction here still leaves a
  // valid result.
  drop_blank_corrections(*recap);
  return std::move(recap).value();
}

}  // namespace tavro::tutor
