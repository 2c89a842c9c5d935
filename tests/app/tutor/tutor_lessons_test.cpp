// Lessons from start to end against the loopback tutor: what the pages are answered, what
// the history keeps, the stage clock, the engine's failures and the engine choice.
#include <gtest/gtest.h>

#include <fstream>

#include "tavro/app/tutor_lessons.hpp"
#include "tavro/app/tutor_texts.hpp"
#include "tavro/tutor/recap.hpp"
#include "tutor_fixture.hpp"

namespace tavro::app {
namespace {

using testing::TutorAsk;

// The provider is set to "cloud" on purpose: left empty, a start is taken as a wish for the local
// engine and refused.
LessonStartArgs lesson_args(std::optional<std::string> theme = "ordering_food", std::string level = "B1") {
  LessonStartArgs a;
  a.mood_id = "warm";
  a.theme_id = std::move(theme);
  a.mode = "text";
  a.level = std::move(level);
  a.l1 = "pt-BR";
  a.provider = "cloud";
  return a;
}

class TutorLessons : public testing::TutorFixture {
 protected:
  Json start(const LessonStartArgs& a = lesson_args()) {
    auto r = tutor_start_lesson(tutor, history.get(), a);
    EXPECT_TRUE(r.ok()) << r.error();
    return r ? *r : Json();
  }
  // Sends one learner turn and returns the tutor's reply. A failure is recorded and gives an empty
  // string, so the test runs on.
  std::string send(const std::string& text) {
    auto r = tutor_send_text(tutor, history.get(), text);
    EXPECT_TRUE(r.ok()) << r.error();
    return r ? r->get<std::string>() : "";
  }
};

TEST_F(TutorLessons, AWholeLessonIsAnsweredAndStored) {
  EXPECT_EQ(start(), Json::parse(R"({"lesson_id":1,"opening":"Turn 1"})"));
  const store::LessonRow row = lesson_row(1);
  EXPECT_EQ(row.status, "active");
  EXPECT_EQ(row.cefr_level, "B1");
  EXPECT_EQ(row.theme_id, "ordering_food");
  EXPECT_EQ(row.mode, "text");
  EXPECT_EQ(row.target_lang, "en");
  EXPECT_EQ(row.l1, "pt-BR");

  EXPECT_EQ(send("I want a water"), "Turn 3");
  EXPECT_EQ(send("And the bill"), "Turn 5");
  // Every turn so far goes with each request, the learner's as "user".
  const Json last_chat = stand_in.bodies_of(TutorAsk::Chat).back();
  // Five messages for four turns: one message comes before the tutor's opening and is not stored
  // as a turn. After it come Turn 1, the water, Turn 3 and the bill.
  ASSERT_EQ(last_chat["messages"].size(), 5u);
  EXPECT_EQ(last_chat["messages"][4], Json::parse(R"({"role":"user","text":"And the bill"})"));
  EXPECT_EQ(last_chat["messages"][3], Json::parse(R"({"role":"model","text":"Turn 3"})"));
  EXPECT_EQ(last_chat["locale"], "pt-BR");
  for (const auto& a : stand_in.authorizations()) EXPECT_EQ(a, "Bearer tok-1");

  auto recap = tutor_end_lesson(tutor, history.get());
  ASSERT_TRUE(recap.ok()) << recap.error();
  auto expected = tutor::read_recap(testing::kStandInRecap);
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(*recap, tutor::recap_json(*expected));
  const std::string assessor = stand_in.bodies_of(TutorAsk::Assessment).at(0)["system"];
  EXPECT_NE(assessor.find("Learner: I want a water"), std::string::npos);

  const store::LessonRow ended = lesson_row(1);
  EXPECT_EQ(ended.status, "completed");
  EXPECT_EQ(ended.success_met, true);
  EXPECT_TRUE(ended.ended_at.has_value());
  auto stored = store::get_lesson_recap(*history, 1);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, tutor::write_recap(*expected));

  std::vector<std::pair<std::string, std::string>> seen;
  // The opening is stored with "warmup" in lower case and the later turns with "Warmup"; code that
  // compares stored stages has to cope with both.
  for (const auto& t : turns(1)) seen.emplace_back(t.role, t.stage.value_or("-"));
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"tutor", "warmup"},
                                                                    {"learner", "Warmup"},
                                                                    {"tutor", "Warmup"},
                                                                    {"learner", "Warmup"},
                                                                    {"tutor", "Warmup"}}));

  // Questions work after the end, and without the history being passed: the ended lesson's
  // transcript is kept in the tutor state.
  auto answer = tutor_ask(tutor, "Why would like?");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "Because it is polite.");
  const std::string qa = stand_in.bodies_of(TutorAsk::Question).at(0)["system"];
  EXPECT_NE(qa.find("Why would like?"), std::string::npos);
  EXPECT_NE(qa.find("Tutor: Turn 5"), std::string::npos);

  EXPECT_EQ(tutor_end_lesson(tutor, history.get()).error(), "nenhuma aula ativa");
  EXPECT_EQ(tutor_send_text(tutor, history.get(), "hello?").error(), "nenhuma aula ativa");
}

// The stage a turn is stored with follows the seconds since the start, on both sides.
TEST_F(TutorLessons, TurnsCarryTheStageOfTheirMoment) {
  start();
  // Each pair sits on the two sides of a boundary. Warmup lasts 117 seconds, Presentation and
  // Practice 180 each (to 297 and 477) and Roleplay 360 (to 837); Recap has no end, as 5000 shows.
  const std::pair<int, const char*> cases[] = {{116, "Warmup"},   {117, "Presentation"}, {296, "Presentation"},
                                               {297, "Practice"}, {476, "Practice"},     {477, "Roleplay"},
                                               {836, "Roleplay"}, {837, "Recap"},        {5000, "Recap"}};
  for (const auto& [secs, stage] : cases) {
    // Moves the fixture's clock, which counts from the epoch and not from the last turn. All cases
    // run in one lesson, so the seconds must rise.
    elapsed = std::chrono::seconds(secs);
    send("at " + std::to_string(secs));
    const auto rows = turns(1);
    ASSERT_GE(rows.size(), 2u);
    // A send adds two rows, the learner's and then the tutor's, so the second from the end is the
    // learner's.
    EXPECT_EQ(rows[rows.size() - 2].stage, stage) << secs;
    EXPECT_EQ(rows.back().stage, stage) << secs;
  }
  // The request names the stage the learner's turn moved the lesson to.
  const std::string system = stand_in.bodies_of(TutorAsk::Chat).back()["system"];
  EXPECT_NE(system.find("Recap"), std::string::npos);
}

TEST_F(TutorLessons, LevelsOutsideTheScaleStartAtB1) {
  // Case is ignored but spaces are not trimmed: "c1" becomes "C1", while " B2" is off the scale
  // and falls back to B1, as an empty level does.
  const std::pair<const char*, const char*> cases[] = {{"c1", "C1"}, {"A2", "A2"}, {"C3", "B1"}, {"", "B1"}, {" B2", "B1"}};
  std::int64_t id = 0;
  for (const auto& [given, stored] : cases) {
    start(lesson_args("hotel", given));
    // Ids count up from 1 in the fixture's new database, and each start adds one row even though
    // the lesson before it was not ended.
    EXPECT_EQ(lesson_row(++id).cefr_level, stored) << given;
  }
}

TEST_F(TutorLessons, WithoutAHistoryTheLessonRunsAndEndsAllTheSame) {
  auto opening = tutor_start_lesson(tutor, nullptr, lesson_args());
  ASSERT_TRUE(opening.ok());
  // Id 0 stands for a lesson with no row; the ids the database gives start at 1.
  EXPECT_EQ((*opening)["lesson_id"], 0);
  ASSERT_TRUE(tutor_send_text(tutor, nullptr, "hi").ok());
  auto recap = tutor_end_lesson(tutor, nullptr);
  ASSERT_TRUE(recap.ok());
  EXPECT_EQ((*recap)["success_met"], true);
  EXPECT_TRUE(tutor_ask(tutor, "and?").ok());
  EXPECT_EQ(store::count_lessons(*history, "en").value(), 0);
}

TEST_F(TutorLessons, EngineFailuresAnswerTheirTextAndKeepWhatWasSaid) {
  stand_in.respond([](TutorAsk, const Json&, int) { return testing::TutorStandIn::Reply{500, ""}; });
  EXPECT_EQ(tutor_start_lesson(tutor, history.get(), lesson_args()).error(),
            "tutor backend error: HTTP 500 Internal Server Error");
  // The row is written only once the opening has come back, so a failed start leaves neither a row
  // nor an active lesson.
  EXPECT_EQ(store::count_lessons(*history, "en").value(), 0);
  EXPECT_EQ(tutor_send_text(tutor, history.get(), "x").error(), "nenhuma aula ativa");

  stand_in.respond({});
  start();
  stand_in.respond([](TutorAsk kind, const Json& body, int nth) {
    // Three messages are the first one, the opening and "lost turn". The next request carries four
    // and gets through, so just that one turn fails.
    if (kind == TutorAsk::Chat && body["messages"].size() == 3) return testing::TutorStandIn::Reply{502, ""};
    if (kind == TutorAsk::Assessment) return testing::TutorStandIn::Reply{200, "no recap here"};
    return testing::TutorStandIn::default_reply(kind, body, nth);
  });
  EXPECT_EQ(tutor_send_text(tutor, history.get(), "lost turn").error(), "tutor backend error: HTTP 502 Bad Gateway");
  // The failed turn stays in the lesson and in the history; the next request carries it.
  EXPECT_EQ(send("second try"), "Turn 4");
  const Json messages = stand_in.bodies_of(TutorAsk::Chat).back()["messages"];
  EXPECT_EQ(messages[2]["text"], "lost turn");
  EXPECT_EQ(messages[3]["text"], "second try");
  // The opening, both learner texts and the reply to the second: the failed request adds no tutor
  // turn, so two learner turns stand side by side.
  EXPECT_EQ(turns(1).size(), 4u);

  // An assessment that cannot be read ends the lesson with the empty recap.
  auto recap = tutor_end_lesson(tutor, history.get());
  ASSERT_TRUE(recap.ok());
  // The caller gets no error here. The recap is the default one, whose success_met is false, and
  // it is stored like any other.
  EXPECT_EQ(*recap, tutor::recap_json(tutor::Recap{}));
  EXPECT_EQ(lesson_row(1).status, "completed");
  EXPECT_EQ(lesson_row(1).success_met, false);
  EXPECT_EQ(store::get_lesson_recap(*history, 1).value(), tutor::write_recap(tutor::Recap{}));
}

TEST_F(TutorLessons, AnUnknownThemeIsAnOpenConversationThatKeepsItsId) {
  start(lesson_args("karaoke"));
  // The row keeps the id it was given, while the assessor's prompt below gets the open
  // conversation's title. An unknown mood, by contrast, refuses the start.
  EXPECT_EQ(lesson_row(1).theme_id, "karaoke");
  ASSERT_TRUE(tutor_end_lesson(tutor, history.get()).ok());
  const std::string assessor = stand_in.bodies_of(TutorAsk::Assessment).at(0)["system"];
  EXPECT_NE(assessor.find("theme: Open conversation"), std::string::npos);
}

TEST_F(TutorLessons, ANewStartDropsTheActiveLessonAndQuestionsStayWithTheLastEnded) {
  EXPECT_EQ(tutor_ask(tutor, "?").error(), "nenhuma aula recente pra perguntar");
  // The lambda is called on the spot to change one field of the usual arguments. This refused
  // start writes no row, so the lessons below get ids 1, 2 and 3.
  EXPECT_EQ(tutor_start_lesson(tutor, history.get(), [] {
              auto a = lesson_args();
              a.mood_id = "grumpy";
              return a;
            }()).error(),
            "mood desconhecido");

  start();
  send("first lesson words");
  ASSERT_TRUE(tutor_end_lesson(tutor, history.get()).ok());
  start(lesson_args("hotel"));
  start(lesson_args("doctor"));
  // The replaced lesson keeps its row as the start left it.
  EXPECT_EQ(lesson_row(2).status, "active");
  EXPECT_FALSE(lesson_row(2).has_recap);
  // Lesson 3 is active now, yet the question goes to lesson 1, the last one ended: the prompt
  // holds its words and its theme's title.
  ASSERT_TRUE(tutor_ask(tutor, "what did I say?").ok());
  const std::string qa = stand_in.bodies_of(TutorAsk::Question).back()["system"];
  EXPECT_NE(qa.find("first lesson words"), std::string::npos);
  EXPECT_NE(qa.find("Ordering Food"), std::string::npos);
}

TEST_F(TutorLessons, TheEngineChoiceRefusesTheLocalEngineAndNeedsASignedInAccount) {
  const std::string model = (data.root() / "teacher.gguf").string();
  testing::ScopedEnv gguf("TAVRO_TUTOR_GGUF", model);
  auto local = lesson_args();
  local.provider.reset();
  EXPECT_EQ(tutor_start_lesson(tutor, history.get(), local).error(),
            "o professor local ainda não está disponível no Linux");
  // The provider is matched with its case, so "Cloud" does not choose the cloud. Together with the
  // missing provider above, it shows the local engine refused both without and with a file at the
  // model path.
  local.provider = "Cloud";
  std::ofstream(model) << "x";
  EXPECT_EQ(tutor_start_lesson(tutor, history.get(), local).error(),
            "o professor local ainda não está disponível no Linux");

  ASSERT_TRUE(cloud::delete_session_token().ok());
  int account_tab = 0;
  // With no token stored, the start runs the callback once and answers the session text.
  EXPECT_EQ(tutor_start_lesson(tutor, history.get(), lesson_args(), [&] { ++account_tab; }).error(),
            cloud::kSessionExpiredText);
  EXPECT_EQ(account_tab, 1);
  // A store that cannot be read is told apart from a missing token: the answer names the failed
  // step and its reason, not an expired session.
  secrets->fail_with(SecretError{SecretError::Step::Get, "locked"});
  EXPECT_EQ(tutor_start_lesson(tutor, history.get(), lesson_args()).error(), "keyring get: locked");
  // All four starts were refused before a request went out or a row was written.
  EXPECT_TRUE(stand_in.bodies().empty());
  EXPECT_EQ(store::count_lessons(*history, "en").value(), 0);
}

}  // namespace
}  // namespace tavro::app
