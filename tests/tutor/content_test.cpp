// The embedded personas and themes, read through the catalogue exactly as the program does.
#include <gtest/gtest.h>

#include "tavro/tutor/catalog.hpp"

namespace tavro::tutor {
namespace {

using Strings = std::vector<std::string>;

TEST(Catalog, MoodsReadInFileOrderWithEveryField) {
  auto all = moods();
  // Stops the test on a wrong count, so the fixed loop of four below cannot index past the end.
  ASSERT_EQ(all.size(), 4u);
  struct Row {
    const char *id, *name, *photo, *voice;
    Strings traits;
  };
  // Rows are matched by position, so reordering the records in the content file fails here even if
  // no text changes.
  const Row rows[] = {
      {"warm", "Dozu", "moods/dozu.png", "af_heart", {"warm", "encouraging", "patient"}},
      {"strict", "Mr. Hale", "moods/hale.png", "bm_george", {"formal", "precise", "demanding"}},
      {"witty", "Leo", "moods/leo.png", "am_michael", {"witty", "playful", "relaxed"}},
      {"calm", "Sofia", "moods/sofia.png", "af_nicole", {"calm", "gentle", "patient"}},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const Mood& m = all[i];
    EXPECT_EQ(m.id, rows[i].id);
    EXPECT_EQ(m.name, rows[i].name);
    EXPECT_EQ(m.photo, rows[i].photo);
    EXPECT_EQ(m.voice, rows[i].voice);
    EXPECT_EQ(m.traits, rows[i].traits);
    // Exactly one override is allowed, and this check comes before at("es"), which would throw if
    // the map were empty.
    ASSERT_EQ(m.lang.size(), 1u) << m.id;
    const MoodLang& es = m.lang.at("es");
    for (const std::string* text : {&m.style, &m.under_stress, &m.few_shot, &es.style, &es.under_stress, &es.few_shot}) {
      EXPECT_FALSE(text->empty()) << m.id;
      // The content files themselves use CR LF, so this shows that the multi-line strings came
      // through the reader with line feeds only.
      EXPECT_EQ(text->find('\r'), std::string::npos) << m.id;
    }
    // Four lines, two exchanges, the learner first, each line ending in a line feed.
    for (const std::string* shot : {&m.few_shot, &es.few_shot}) {
      EXPECT_EQ(std::count(shot->begin(), shot->end(), '\n'), 4) << m.id;
      EXPECT_TRUE(shot->starts_with("Learner: \"")) << m.id;
      EXPECT_TRUE(shot->ends_with("\"\n")) << m.id;
      // The search starts with a line feed, so the persona's reply has to begin a later line. The
      // Spanish text must use the same speaker labels, "Learner" and the persona's name.
      EXPECT_NE(shot->find("\n" + m.name + ": \""), std::string::npos) << m.id;
    }
  }
}

TEST(Catalog, MoodTextsAreExact) {
  // The persona's base texts are compared in full here, and the Spanish ones are sampled from two
  // other personas. An edit to any of these strings in the content must be repeated in this test.
  auto warm = mood_by_id("warm");
  ASSERT_TRUE(warm);
  EXPECT_EQ(warm->style,
            "Friendly and upbeat. You give genuine encouragement, celebrate small wins, and keep the learner relaxed. "
            "Natural, casual English.");
  EXPECT_EQ(warm->under_stress,
            "When the learner is wrong or frustrated: reassure first (\"no worries, that's a tricky one\"), then "
            "gently guide them to the fix. Never let an error slide just to be kind, and never gush \u2014 be genuine, "
            "not fawning.");
  EXPECT_EQ(warm->few_shot,
            "Learner: \"I go to the beach yesterday with my friends.\"\n"
            "Dozu: \"Oh, nice \u2014 sounds fun! What did you get up to there?\"\n"
            "Learner: \"We swim and eat a lot.\"\n"
            "Dozu: \"Love it. Was the water warm?\"\n");
  auto strict = mood_by_id("strict");
  ASSERT_TRUE(strict);
  EXPECT_EQ(strict->lang.at("es").style,
            "Formal y preciso, con altos est\u00e1ndares. Eres profesional y directo, y esperas lo mejor del alumno. "
            "Espa\u00f1ol algo m\u00e1s formal (trata al alumno de \"usted\").");
  auto calm = mood_by_id("calm");
  ASSERT_TRUE(calm);
  EXPECT_EQ(calm->lang.at("es").few_shot,
            "Learner: \"Yo... c\u00f3mo se dice... no entiendo este palabra.\"\n"
            "Sofia: \"Est\u00e1 bien, t\u00f3mate tu tiempo. Decimos 'esta palabra', porque 'palabra' es femenina. "
            "\u00bfQuieres intentarlo?\"\n"
            "Learner: \"No entiendo esta palabra.\"\n"
            "Sofia: \"Perfecto. \u00bfCu\u00e1l es? Vamos a verla juntos.\"\n");
}

TEST(Catalog, LookupsMatchIdsExactly) {
  EXPECT_EQ(mood_by_id("warm")->name, "Dozu");
  // No trimming or case folding takes place, and an empty id finds nothing rather than a first or
  // default record.
  for (const char* id : {"WARM", " warm", "", "Warm"}) EXPECT_FALSE(mood_by_id(id)) << id;
  auto doctor = theme_by_id("doctor");
  ASSERT_TRUE(doctor);
  EXPECT_EQ(doctor->title, "At the Doctor & Pharmacy");
  EXPECT_EQ(themes().back().id, "doctor");
  for (const char* id : {"Doctor", "doctor ", ""}) EXPECT_FALSE(theme_by_id(id)) << id;
}

TEST(Catalog, ThemesReadInTableOrderWithTheirCounts) {
  auto all = themes();
  // The order is part of the contract, since each id is checked by index. The two arrays run in
  // parallel: index 6 is job_interview with 3 setup fields. A new theme needs an entry in both, as
  // well as new loop and size numbers.
  const char* ids[] = {"introductions", "ordering_food", "shopping",        "directions",   "airport_checkin", "hotel",
                       "job_interview", "storytelling",  "opinions_debate", "movies_media", "doctor"};
  // The counts add up to 9, the number of questions that the test of all setup fields lists one by
  // one.
  const std::size_t setup_counts[] = {0, 1, 1, 1, 0, 0, 3, 1, 1, 1, 0};
  ASSERT_EQ(all.size(), 11u);
  for (std::size_t i = 0; i < 11; ++i) {
    const Theme& t = all[i];
    EXPECT_EQ(t.id, ids[i]);
    // The airport theme has nine words where the others have ten. The same number is required of
    // the Spanish list below, so a word added to one language must be added to the other.
    const std::size_t vocab = t.id == "airport_checkin" ? 9 : 10;
    EXPECT_EQ(t.target_vocab.size(), vocab) << t.id;
    EXPECT_EQ(t.key_phrases.size(), 5u) << t.id;
    EXPECT_EQ(t.success_criteria.size(), 3u) << t.id;
    EXPECT_EQ(t.setup.size(), setup_counts[i]) << t.id;
    for (const std::string* s : {&t.title, &t.category, &t.cefr_level, &t.objective, &t.grammar_focus, &t.ai_role,
                                 &t.learner_role, &t.setting, &t.goal, &t.ramp_hard})
      EXPECT_FALSE(s->empty()) << t.id;
    // find returns a byte position, so exactly two bytes must come before " twist: ", and the text
    // must contain it.
    EXPECT_TRUE(t.ramp_hard.find(" twist: ") == 2) << t.id;
    ASSERT_EQ(t.lang.size(), 1u) << t.id;
    const ThemeLang& es = t.lang.at("es");
    EXPECT_EQ(es.target_vocab.size(), vocab) << t.id;
    EXPECT_EQ(es.key_phrases.size(), 5u) << t.id;
    EXPECT_FALSE(es.grammar_focus.empty()) << t.id;
  }
}

TEST(Catalog, ThemeFieldsAreExact) {
  // Checks single fields in full, above all those with accents, dashes or an ellipsis, which would
  // show damage to the UTF-8 on the way from file to record.
  auto food = theme_by_id("ordering_food");
  ASSERT_TRUE(food);
  EXPECT_EQ(food->title, "Ordering Food \u2014 Restaurant & Caf\u00e9");
  EXPECT_EQ(food->category, "everyday");
  EXPECT_EQ(food->cefr_level, "A1-B1");
  EXPECT_EQ(food->key_phrases.back(), "Sorry, I think there's a mistake with my order.");
  EXPECT_EQ(food->grammar_focus, "Polite requests: I'll have / Could I\u2026");
  EXPECT_EQ(food->lang.at("es").key_phrases[1], "Para m\u00ed, el/la ___, por favor.");
  // A question with ready-made options has an empty placeholder, and the whole list is compared,
  // so a second question would fail here.
  EXPECT_EQ(food->setup, (std::vector<SetupField>{
                             {"type of place", "Que tipo de lugar?", "", {"caf\u00e9", "restaurante", "fast food", "padaria"}}}));

  auto story = theme_by_id("storytelling");
  ASSERT_TRUE(story);
  EXPECT_EQ(story->success_criteria[0], "told the story in a clear order (beginning \u2192 middle \u2192 end)");
  EXPECT_EQ(story->ai_role, "a curious, warm friend who loves a good story and reacts naturally");

  auto airport = theme_by_id("airport_checkin");
  ASSERT_TRUE(airport);
  EXPECT_EQ(airport->target_vocab, (Strings{"boarding pass", "gate", "aisle seat", "window seat", "carry-on", "luggage",
                                            "delay", "departures", "passport"}));
}

TEST(Catalog, SetupFieldsOfJobInterviewInOrderAndAsJson) {
  auto job = theme_by_id("job_interview");
  ASSERT_TRUE(job);
  ASSERT_EQ(job->setup.size(), 3u);
  Json cards = Json::array();
  for (const auto& f : job->setup) cards.push_back(setup_field_json(f));
  EXPECT_EQ(cards.dump(),
            "[{\"key\":\"target role\",\"label\":\"Pra qual vaga voc\u00ea est\u00e1 praticando?\","
            "\"placeholder\":\"ex.: desenvolvedor front-end\",\"options\":[]},"
            "{\"key\":\"company or industry\",\"label\":\"\u00c1rea ou empresa (opcional)\","
            "\"placeholder\":\"ex.: uma startup de tecnologia\",\"options\":[]},"
            "{\"key\":\"seniority level\",\"label\":\"N\u00edvel da vaga\",\"placeholder\":\"\","
            "\"options\":[\"J\u00fanior\",\"Pleno\",\"S\u00eanior\"]}]");
  EXPECT_TRUE(theme_by_id("introductions")->setup.empty());
}

TEST(Catalog, TheNineSetupQuestions) {
  // Flattens every theme's questions into pairs of theme id and field, in catalogue order.
  // Comparing the whole list catches an added, lost or moved question as well as a changed one.
  std::vector<std::pair<std::string, SetupField>> all;
  for (const Theme& t : themes())
    for (const SetupField& f : t.setup) all.emplace_back(t.id, f);
  // In each of these entries either the placeholder or the option list is filled, not both: typed
  // answers get an example, and choices get their list.
  const std::vector<std::pair<std::string, SetupField>> want{
      {"ordering_food", {"type of place", "Que tipo de lugar?", "", {"caf\u00e9", "restaurante", "fast food", "padaria"}}},
      {"shopping", {"what they are shopping for", "O que voc\u00ea est\u00e1 procurando?", "ex.: uma jaqueta, um presente", {}}},
      {"directions", {"where they want to go", "Aonde voc\u00ea quer ir?", "ex.: a esta\u00e7\u00e3o de trem", {}}},
      {"job_interview", {"target role", "Pra qual vaga voc\u00ea est\u00e1 praticando?", "ex.: desenvolvedor front-end", {}}},
      {"job_interview", {"company or industry", "\u00c1rea ou empresa (opcional)", "ex.: uma startup de tecnologia", {}}},
      {"job_interview", {"seniority level", "N\u00edvel da vaga", "", {"J\u00fanior", "Pleno", "S\u00eanior"}}},
      {"storytelling",
       {"kind of story", "Que tipo de hist\u00f3ria?", "",
        {"uma viagem", "algo engra\u00e7ado", "um desafio que superei", "um dia inesquec\u00edvel"}}},
      {"opinions_debate",
       {"discussion topic", "Sobre o que vamos discutir?", "",
        {"trabalho remoto", "redes sociais", "morar fora do pa\u00eds", "tecnologia na educa\u00e7\u00e3o"}}},
      {"movies_media",
       {"what to talk about", "Sobre o que voc\u00ea quer falar?", "", {"um filme", "uma s\u00e9rie", "um jogo", "tanto faz"}}},
  };
  EXPECT_EQ(all, want);
}

TEST(Catalog, CefrLevelCodes) {
  // Levels run from 0 for A1 to 5 for C2, two to a letter, so B2 is 2 * 1 + 1 = 3. Letter case is
  // ignored, unlike in the id lookups, but spaces, extra characters and digits other than 1 and 2
  // are refused.
  const std::pair<const char*, std::optional<CefrLevel>> cases[] = {
      {"A1", 0}, {"a2", 1}, {"b1", 2}, {"B2", 3}, {"C1", 4}, {"c2", 5},
      {" B1", std::nullopt}, {"B1 ", std::nullopt}, {"", std::nullopt}, {"B", std::nullopt},
      {"B12", std::nullopt}, {"A0", std::nullopt}, {"D1", std::nullopt}, {"C3", std::nullopt},
      {"\xef\xbc\xa2\xef\xbc\x91", std::nullopt},  // full-width B1
  };
  for (const auto& [code, level] : cases) EXPECT_EQ(parse_cefr_level(code), level) << code;
}

TEST(Catalog, LanguageAccessorsPickOverrideOnlyForExactNonEmptyCode) {
  // A copy that the test is free to edit; the changes below do not reach the catalogue.
  auto warm = *mood_by_id("warm");
  EXPECT_TRUE(style_for(warm, "es").starts_with("Amable y animada."));
  // There is no fallback from "es-ES" to "es": any code that is not an exact key gets the base
  // text.
  for (const char* code : {"ES", "es-ES", "pt", ""}) EXPECT_EQ(style_for(warm, code), warm.style) << code;

  // An empty override value leaves the base in force, field by field.
  warm.lang["es"].style.clear();
  EXPECT_EQ(style_for(warm, "es"), warm.style);
  // Clearing style leaves the other Spanish fields in use, so the choice is made per field and not
  // per language.
  EXPECT_EQ(under_stress_for(warm, "es"), warm.lang["es"].under_stress);
  // An override with a single filled field is enough for that field's accessor to use it.
  warm.lang["fr"] = MoodLang{"", "", "Learner: \"x\"\n"};
  EXPECT_EQ(few_shot_for(warm, "fr"), "Learner: \"x\"\n");

  auto hotel = *theme_by_id("hotel");
  // Lists follow the same rule as strings: an emptied Spanish list gives way to the base list,
  // while the Spanish key phrases still apply.
  hotel.lang["es"].target_vocab.clear();
  EXPECT_EQ(target_vocab_for(hotel, "es"), hotel.target_vocab);
  EXPECT_EQ(key_phrases_for(hotel, "es")[0], "Tengo una reservaci\u00f3n a nombre de ___.");
  EXPECT_EQ(grammar_focus_for(hotel, "ES"), hotel.grammar_focus);
}

TEST(Catalog, EveryCallHandsOutFreshRecords) {
  auto first = moods();
  // Edits one result and then asks again; the name would stay changed if calls shared their
  // records.
  first[0].name = "changed";
  EXPECT_EQ(moods()[0].name, "Dozu");
  auto t = themes();
  // The first theme in table order is "introductions", so the lookup below asks for the very
  // record whose title was cleared here.
  t[0].title.clear();
  EXPECT_EQ(theme_by_id("introductions")->title, "Introductions & Small Talk");
}

}  // namespace
}  // namespace tavro::tutor
