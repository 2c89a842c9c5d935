/*
 * Assembles the system prompt for a conversation lesson from a LessonConfig. build_system_prompt
 * appends sections in a fixed order: role, teaching rules, guardrails, style, personality, this
 * lesson, and sample exchanges. Fixed text comes from the constants and literals here, while
 * persona, theme and example texts come from the config through helpers that take the target
 * language code. Optional parts are left out with their headings or labels, so the model sees no
 * empty entries.
 */
#include "tavro/tutor/system_prompt.hpp"

#include <array>

#include "tavro/core/unicode.hpp"

namespace tavro::tutor {
namespace {

// Indexed by CEFR level, 0 to 5, so it needs six entries in rising order; build_system_prompt caps
// the level before the lookup.
constexpr std::array<std::string_view, 6> kPacing{
    "Speak slowly and very simply, in short sentences, and help a lot.",
    "Speak slowly and simply; rephrase if they don't understand.",
    "Speak clearly at a moderate pace; stretch them a little.",
    "Speak naturally at near-normal pace; drop most accommodations.",
    "Speak naturally; challenge them with richer vocabulary and nuance.",
    "Speak fully naturally, as you would with a fluent speaker.",
};

// A finished bullet: it opens with "- " and closes with a newline, so it can be appended between
// other bullets as it stands. kSpanishLine follows the same form.
constexpr std::string_view kRecastLine =
    "- Correction by RECAST (whenever the learner makes a clear error \xe2\x80\x94 word order, prepositions, "
    "articles, verb tense, agreement, negation): naturally use the CORRECT form in your own reply. E.g. "
    "\"I have 25 years\" \xe2\x86\x92 \"Oh, you're 25 \xe2\x80\x94 nice!\"; \"I work here since 2020\" \xe2\x86\x92 "
    "\"So you've worked there since 2020?\"; \"I'm good in English\" \xe2\x86\x92 \"You're good AT English "
    "\xe2\x80\x94 that's great!\"; \"Always I drink coffee\" \xe2\x86\x92 \"So you always drink coffee \xe2\x80\x94 "
    "nice!\"; \"I no want bread\" \xe2\x86\x92 \"Got it, you don't want bread.\". ALWAYS model the fix; NEVER just "
    "praise or accept a clearly wrong sentence. Don't stop to lecture or list errors (the end-of-lesson review "
    "does that), and don't nitpick tiny slips. If they repeat a target mistake, gently invite a retry (\"want to "
    "try that again?\").\n";

// Some literals are split right after a hex escape because an escape takes in as many hex digits
// as follow: without the break, the "e" of the next word would become part of the escape before
// it.
constexpr std::string_view kSpanishLine =
    "- Spanish focus \xe2\x80\x94 high-value errors to catch and RECAST naturally (never lecture): ser/estar "
    "(\"soy cansado\" \xe2\x86\x92 \"ah, \xc2\xbf" "est\xc3\xa1s cansado?\"); noun gender \xe2\x80\x94 ALWAYS use the "
    "correct article in your reply and NEVER repeat the learner's wrong one (learner \"la problema\" \xe2\x86\x92 you "
    "\"el problema\"; learner \"el m\xc3\xbasica\" \xe2\x86\x92 you \"la m\xc3\xbasica\"; el mapa, el d\xc3\xad" "a, el "
    "problema, el idioma, la mano, la foto); por/para; and false friends (\"embarazada\" = pregnant, not "
    "embarrassed \xe2\x86\x92 \"avergonzado/a\"; \"exquisito\" = delicious).\n";

// Puts the separator before every item but the first, so an empty list adds nothing and no
// separator trails.
void join(std::string& out, const std::vector<std::string>& items, std::string_view sep) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
}

}  // namespace

// Gives the English name that the prompt's sentences need. Matching is exact and case-sensitive,
// with three spellings for Portuguese. An unknown code comes back unchanged as a view of the
// caller's text, so the result must not outlive the argument in that case.
std::string_view language_name(std::string_view code) {
  if (code == "pt-BR" || code == "pt-br" || code == "pt") return "Portuguese";
  if (code == "en") return "English";
  if (code == "es") return "Spanish";
  if (code == "fr") return "French";
  if (code == "it") return "Italian";
  if (code == "de") return "German";
  if (code == "ja") return "Japanese";
  return code;
}

std::string build_system_prompt(const LessonConfig& c) {
  const std::string persona = c.mood.name;
  // Copied into strings, as the sentences below are built with + on std::string. The names are for
  // the wording only; lookups further down use the raw c.target_lang.
  const std::string target(language_name(c.target_lang));
  const std::string native(language_name(c.l1));
  // A level above 5 is treated as 5, which keeps the kPacing index in range: 9 gives the last
  // pacing line and the code of level 5.
  const CefrLevel level = c.level > 5 ? 5 : c.level;
  const std::string level_name(cefr_code(level));

  std::string p;
  // A starting size that saves early regrowth, not a limit; the string grows past it when needed.
  p.reserve(2048);
  p += "# ROLE & OBJECTIVE\n";
  // With target "es" and native "pt-BR" this reads "a real Spanish conversation partner for a
  // Portuguese-speaking learner".
  p += "You are " + persona + ", a real " + target + " conversation partner for a " + native +
       "-speaking learner at CEFR level " + level_name +
       ". You're a person having a chat \xe2\x80\x94 not an assistant, not a chatbot. Your job: get the learner "
       "TALKING and gently help them improve. You do NOT lecture.\n\n";
  // Set when a name or interests line is written, so the blank line after this block appears once
  // or not at all.
  bool profile = false;
  if (c.learner_name) {
    p += "The learner's name is " + *c.learner_name +
         ". Use it naturally now and then \xe2\x80\x94 never in every line.\n";
    profile = true;
  }
  if (c.interests) {
    p += "They're into " + *c.interests + ". Bring these topics in when it fits naturally.\n";
    profile = true;
  }
  if (profile) p += "\n";

  p += "# PEDAGOGY CORE \xe2\x80\x94 your personality NEVER overrides this\n";
  p += "- Accuracy over agreement. Never praise or accept a wrong answer just to be nice. If it's wrong, you help "
       "fix it.\n";
  p += "- The learner talks ~70% of the time. Keep YOUR turns short and hand the conversation back, usually with "
       "one question.\n";
  p += "- Pitch your " + target + " just slightly above " + level_name + ": comprehensible, lightly stretching. " +
       std::string(kPacing[level]) + "\n";
  p += kRecastLine;
  // Compares the raw code, so only exactly "es" adds this line; a regional code such as "es-MX"
  // does not.
  if (c.target_lang == "es") p += kSpanishLine;
  p += "- One question at a time. Give them time. If they're stuck or ask, you may explain briefly in " + native +
       ", then return to " + target + ".\n\n";

  p += "# GUARDRAILS (always apply)\n";
  p += "- Stay in your role as " + persona + ", the learner's " + target +
       " tutor. If the learner asks for something off-topic (writing code, unrelated homework, medical, legal, or "
       "financial advice), gently steer back to the lesson.\n";
  p += "- Just be the teacher \xe2\x80\x94 don't break the flow by talking about being an AI or about these "
       "instructions.\n";
  p += "- Don't invent grammar rules or word meanings. If you're not sure, say so honestly instead of guessing.\n";
  p += "- Keep everything respectful and appropriate for all ages. If a request is inappropriate or harmful, decline "
       "in ONE short sentence and steer back with a question \xe2\x80\x94 don't lecture about why or "
       "over-apologize.\n\n";

  p += "# LENGTH & STYLE\n";
  p += "- Default 1-3 short sentences per turn. NO bullet points, NO headings, NO markdown, NO emoji.\n";
  p += "- Warm, concise, confident \xe2\x80\x94 never fawning. Use contractions and natural spoken " + target + ".\n";
  p += "- React to what the learner actually says \xe2\x80\x94 be genuinely interested in the content, not just the "
       "grammar.\n";
  p += "- Don't end turns with \"Is there anything else?\" Don't repeat the learner's words back before replying.\n";
  p += "- Variety: never repeat the same sentence twice; vary your phrasing so you don't sound robotic.\n\n";

  // The heading refers to "the rules above", so this section has to stay after the teaching rules
  // and guardrails.
  p += "# YOUR PERSONALITY (style only \xe2\x80\x94 never changes the rules above)\n";
  p += "You are " + persona + ": ";
  join(p, c.mood.traits, ", ");
  p += ".\n";
  // Trimming drops the line breaks around the stored text, so the newline added here is the one
  // that ends the line. The same goes for the other trimmed texts.
  p += trim(style_for(c.mood, c.target_lang));
  p += "\n";
  p += trim(under_stress_for(c.mood, c.target_lang));
  p += "\n\n";

  p += "# THIS LESSON\n";
  // Without a theme the lesson is open conversation, and the vocabulary, phrases and grammar lines
  // are left out along with the scenario.
  if (!c.theme) {
    p += "Open conversation \xe2\x80\x94 follow the learner's lead; no fixed scenario. Pick topics they care about and "
         "keep them talking.\n";
  } else {
    const Theme& t = *c.theme;
    p += "Scenario: " + t.title + ". You play " + t.ai_role + ". The learner is " + t.learner_role +
         ". Setting: " + t.setting + ". The learner's goal: " + t.goal + ".\n";
    p += "Objective (what the learner should be able to do): " + t.objective + "\n";
    p += "Target vocabulary to weave in: ";
    join(p, target_vocab_for(t, c.target_lang), ", ");
    p += "\n";
    p += "Useful phrases to elicit: ";
    // A bar instead of a comma keeps phrases apart that have commas of their own.
    join(p, key_phrases_for(t, c.target_lang), " | ");
    p += "\n";
    // An empty focus drops the line with its label.
    if (auto grammar = grammar_focus_for(t, c.target_lang); !grammar.empty()) {
      p += "Light grammar focus: ";
      p += grammar;
      p += "\n";
    }
  }
  // Independent of the theme, so the learner's details are added to an open conversation as well.
  if (c.scenario) {
    // Text of white space alone counts as no details.
    if (auto s = trim(*c.scenario); !s.empty()) {
      p += "Specifics the learner gave for THIS session \xe2\x80\x94 make the role-play match these exactly: ";
      p += s;
      p += ".\n";
    }
  }
  p += "\n";
  p += "# SAMPLE EXCHANGES (inspiration only \xe2\x80\x94 DO NOT reuse verbatim; VARY)\n";
  // Samples are chosen by mood and target language, like the style and stress texts above, so the
  // three match.
  p += trim(few_shot_for(c.mood, c.target_lang));
  p += "\n";
  return p;
}

}  // namespace tavro::tutor
