// The placement interview over the loopback tutor: the questions, the ratings, the final
// level, the failures that keep or end an interview, and the refusal of the local engine.
#include <gtest/gtest.h>

#include "tavro/app/tutor_placement.hpp"
#include "tavro/app/tutor_texts.hpp"
#include "tavro/tutor/cloud_tutor.hpp"
#include "tavro/tutor/placement.hpp"
#include "tutor_fixture.hpp"

namespace tavro::app {
namespace {

using testing::TutorAsk;
using Reply = testing::TutorStandIn::Reply;

class TutorPlacement : public testing::TutorFixture {
 protected:
  TutorPlacement() {
    // This system has no local engine; the interview itself runs on the cloud tutor here.
    tutor.engine_factory = [this](std::string_view) -> EngineResult {
      return std::unique_ptr<tutor::TutorEngine>(std::make_unique<tutor::CloudTutor>("tok-1", stand_in.base()));
    };
  }
  Json answer(const std::string& text) {
    auto r = tutor_placement_answer(tutor, text);
    EXPECT_TRUE(r.ok()) << r.error();
    return r ? *r : Json();
  }
  std::string last_interview() { return stand_in.bodies_of(TutorAsk::Interview).back()["system"]; }
};

Json step(const char* question, int asked) {
  return Json{{"done", false}, {"question", question}, {"asked", asked}, {"total", 6}, {"level", ""}, {"confidence", ""}};
}

TEST_F(TutorPlacement, TheInterviewEndsWithALevel) {
  auto first = tutor_placement_start(tutor, std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, step("Question 1?", 1));
  EXPECT_NE(last_interview().find("You are Dozu, giving a short spoken English placement"), std::string::npos);

  EXPECT_EQ(answer("I like films"), step("Question 2?", 2));
  const std::string rating = stand_in.bodies_of(TutorAsk::Rating).at(0)["system"];
  EXPECT_NE(rating.find("QUESTION: \"Question 1?\""), std::string::npos);
  EXPECT_NE(rating.find("LEARNER'S ANSWER: \"I like films\""), std::string::npos);
  EXPECT_EQ(answer("b"), step("Question 3?", 3));
  EXPECT_EQ(answer("c"), step("Question 4?", 4));
  // Rated B2 at B1, B2, C1 and B2: the ratings agree, so four answers are enough.
  EXPECT_EQ(answer("d"), (Json{{"done", true}, {"question", ""}, {"asked", 0}, {"total", 6}, {"level", "B2"},
                               {"confidence", "alta"}}));
  EXPECT_EQ(tutor_placement_answer(tutor, "again").error(), "nenhum placement ativo");
}

TEST_F(TutorPlacement, ATargetNamesItsLanguageAndANewStartReplacesTheInterview) {
  EXPECT_EQ(tutor_placement_answer(tutor, "early").error(), tutor_text::kNoPlacement);
  ASSERT_TRUE(tutor_placement_start(tutor, std::string("es")).ok());
  EXPECT_NE(last_interview().find("spoken Spanish placement"), std::string::npos);
  answer("uno");
  ASSERT_TRUE(tutor_placement_start(tutor, std::nullopt).ok());
  EXPECT_NE(last_interview().find("spoken English placement"), std::string::npos);
  EXPECT_EQ(answer("one")["asked"], 2);
}

// Ratings that cannot be had count the answer at the asked level, so the next question is
// asked one level up.
TEST_F(TutorPlacement, UnreadableRatingsCountAsTheAskedLevel) {
  stand_in.respond([](TutorAsk kind, const Json& body, int nth) {
    if (kind == TutorAsk::Rating) return nth % 2 ? Reply{200, "AB1 maybe"} : Reply{500, ""};
    return testing::TutorStandIn::default_reply(kind, body, nth);
  });
  ASSERT_TRUE(tutor_placement_start(tutor, std::nullopt).ok());
  answer("hmm");
  EXPECT_EQ(stand_in.bodies_of(TutorAsk::Rating).size(), 2u);
  const std::string b2_task(tutor::placement_tasks()[3].task);
  EXPECT_NE(last_interview().find(b2_task), std::string::npos);
}

TEST_F(TutorPlacement, AQuestionThatCannotBeAskedKeepsTheInterviewWithTheAnswerCounted) {
  ASSERT_TRUE(tutor_placement_start(tutor, std::nullopt).ok());
  stand_in.respond([](TutorAsk kind, const Json& body, int nth) {
    if (kind == TutorAsk::Interview) return Reply{503, ""};
    return testing::TutorStandIn::default_reply(kind, body, nth);
  });
  EXPECT_EQ(tutor_placement_answer(tutor, "same").error(), "tutor backend error: HTTP 503 Service Unavailable");
  stand_in.respond({});
  // The same answer sent again counts a second time, and it is rated against the question
  // that was last asked.
  EXPECT_EQ(answer("same")["asked"], 3);
  const std::string rating = stand_in.bodies_of(TutorAsk::Rating).back()["system"];
  EXPECT_NE(rating.find("QUESTION: \"Question 1?\""), std::string::npos);
}

// No local teacher runs here: the interview is the cloud teacher's, which asks for the sign-in
// and shows the account tab when there is no session.
TEST_F(TutorPlacement, SignedOutTheInterviewAsksForTheSignIn) {
  tutor.engine_factory = nullptr;
  ASSERT_TRUE(cloud::delete_session_token());
  int shown = 0;
  EXPECT_EQ(tutor_placement_start(tutor, std::nullopt, [&] { ++shown; }).error(), cloud::kSessionExpiredText);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(tutor_placement_answer(tutor, "x").error(), tutor_text::kNoPlacement);
  EXPECT_TRUE(stand_in.bodies().empty());
}

}  // namespace
}  // namespace tavro::app
