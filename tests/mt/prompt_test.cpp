/*
 * Pins the exact prompt text sent to the language models, and the rolling list of recent sentences
 * that can serve as its context. Any change of wording or line breaks in the prompt fails here.
 */
#include <gtest/gtest.h>

#include "tavro/mt/prompt.hpp"
#include "tavro/mt/rolling_context.hpp"

namespace tavro::mt {
namespace {

// The languages en and pt are written in, so a test that compares with this text must use that
// pair.
const std::string kInstruction =
    "Você é um tradutor profissional. Traduza o trecho a seguir de en para pt mantendo coesão "
    "(pronome, gênero, tom) com o contexto anterior. Devolva APENAS a tradução, sem comentários "
    "nem aspas.";

TEST(TranslationPrompt, WithoutContextTheExcerptFollowsTheInstruction) {
  TranslateRequest req{"Hello there", {}, "en", "pt", "vision"};
  EXPECT_EQ(build_translation_prompt(req), kInstruction + "\nTrecho:\nHello there\n\nTradução:");
}

TEST(TranslationPrompt, ContextBlockLeavesAnEmptyLineBeforeTheExcerpt) {
  // The excerpt keeps its outer spaces, and an entry with a line break gets one dash, not one per
  // line.
  TranslateRequest req{"  raw  ", {"primeira", "linha\ndupla"}, "en", "pt", std::nullopt};
  EXPECT_EQ(build_translation_prompt(req),
            kInstruction +
                "\nContexto (últimas frases traduzidas):\n- primeira\n- linha\ndupla\n"
                "\nTrecho:\n  raw  \n\nTradução:");
}

TEST(TranslationPrompt, AutoSourceLanguageIsWrittenAsTheWord) {
  TranslateRequest req{"x", {}, "auto", "es", std::nullopt};
  EXPECT_NE(build_translation_prompt(req).find("a seguir de auto para es mantendo"), std::string::npos);
}

TEST(RollingContext, KeepsTheLastThreeEachCutTo180Characters) {
  RollingContext ctx;
  std::string long_text;
  // 200 characters make 400 bytes; the cut to 180 leaves the 360 bytes expected below.
  for (int i = 0; i < 200; ++i) long_text += "é";  // two bytes each: the cut counts characters
  ctx.push("um");
  ctx.push("dois");
  ctx.push(long_text);
  ctx.push("quatro");
  auto e = ctx.entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], "dois");
  EXPECT_EQ(e[1].size(), 360u);
  EXPECT_EQ(e[2], "quatro");
}

}  // namespace
}  // namespace tavro::mt
