/*
 * Builds the whole prompt as one string: the instruction with both languages, the earlier
 * translations as a "- " list when there are any, then the passage. It ends on "Tradução:" so that
 * the model continues with the translation.
 */
#include "tavro/mt/prompt.hpp"

namespace tavro::mt {

std::string build_translation_prompt(const TranslateRequest& req) {
  std::string p = "Você é um tradutor profissional. Traduza o trecho a seguir de ";
  p += req.from;
  p += " para ";
  p += req.to;
  p += " mantendo coesão (pronome, gênero, tom) com o contexto anterior. Devolva APENAS a "
       "tradução, sem comentários nem aspas.";
  if (!req.context.empty()) {
    p += "\nContexto (últimas frases traduzidas):\n";
    for (const auto& entry : req.context) {
      p += "- ";
      p += entry;
      p += '\n';
    }
  }
  p += "\nTrecho:\n";
  p += req.text;
  p += "\n\nTradução:";
  return p;
}

}  // namespace tavro::mt
