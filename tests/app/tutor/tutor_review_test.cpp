// Stored lessons read back: the reflection written into a recap, a lesson's detail, and the
// progress gathered from the recent recaps of one language.
#include <gtest/gtest.h>

#include "tavro/app/tutor_review.hpp"
#include "tavro/app/tutor_texts.hpp"
#include "tavro/tutor/recap.hpp"
#include "tutor_fixture.hpp"

namespace tavro::app {
namespace {

// Writes lessons straight into the fixture's history store, so each test sets the start time and
// the recap text without running a teacher.
class TutorReview : public testing::TutorFixture {
 protected:
  // With no recap the lesson is only started. A given recap is stored exactly as it comes, so
  // tests can also save text that cannot be read as one. The same `at` is used for the start and
  // for saving the recap.
  std::int64_t add_lesson(const std::string& target, std::optional<std::string> recap, std::int64_t at) {
    store::NewLesson l;
    l.started_at = at;
    l.target_lang = target;
    l.l1 = "pt-BR";
    l.mood_id = "warm";
    l.mode = "text";
    l.provider = "cloud";
    auto id = store::start_lesson(*history, l);
    EXPECT_TRUE(id.ok());
    if (recap) {
      EXPECT_TRUE(store::save_lesson_recap(*history, *id, *recap, at).ok());
    }
    return *id;
  }
  // Goes through write_recap, so the text has the form the program itself stores; fields not set
  // here keep their defaults.
  static std::string recap_with(std::vector<tutor::Correction> corrections, std::vector<std::string> vocab) {
    tutor::Recap r;
    r.corrections = std::move(corrections);
    r.vocab_new = std::move(vocab);
    return tutor::write_recap(r);
  }
};

TEST_F(TutorReview, TheReflectionIsStoredTrimmedInTheRecapAsItWas) {
  tutor::Recap recap;
  // The curly quotes are spelled as UTF-8 bytes. The stored text is compared as a whole string, so
  // they must survive being read and written again.
  recap.takeaway_tip = "Say \xe2\x80\x9cplease\xe2\x80\x9d";
  recap.vocab_new = {"menu"};
  recap.success_met = true;
  const std::int64_t id = add_lesson("en", tutor::write_recap(recap), 1000);

  // The second save replaces the first reflection instead of adding to it, and each save answers
  // null.
  for (const char* text : {"  \tfirst thought \n", "Aprendi a pedir \xe2\x80\x9c\xc3\xa1gua\xe2\x80\x9d "}) {
    auto r = tutor_save_reflection(history.get(), id, text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
  }
  // Only the reflection changes in the expected recap, so losing the tip, the word or the success
  // flag while saving would fail the comparison.
  recap.reflection = "Aprendi a pedir \xe2\x80\x9c\xc3\xa1gua\xe2\x80\x9d";
  EXPECT_EQ(store::get_lesson_recap(*history, id).value(), tutor::write_recap(recap));

  // A recap this program did not write gives way to one holding only the reflection.
  const std::int64_t foreign = add_lesson("en", std::string(R"({"note":"other"})"), 2000);
  ASSERT_TRUE(tutor_save_reflection(history.get(), foreign, "ok").ok());
  tutor::Recap only;
  only.reflection = "ok";
  EXPECT_EQ(store::get_lesson_recap(*history, foreign).value(), tutor::write_recap(only));

  // A lesson without a recap and an id that has no lesson share one error; a null store has its
  // own, even for a lesson that could take the reflection.
  const std::int64_t unfinished = add_lesson("en", std::nullopt, 3000);
  EXPECT_EQ(tutor_save_reflection(history.get(), unfinished, "x").error(), "aula sem recap");
  EXPECT_EQ(tutor_save_reflection(history.get(), 999, "x").error(), "aula sem recap");
  EXPECT_EQ(tutor_save_reflection(nullptr, id, "x").error(), "store indisponível");
}

TEST_F(TutorReview, ALessonsDetailHasItsReadableRecapAndItsTurnsInOrder) {
  // An unknown id is no error: it answers a null recap and no turns.
  EXPECT_EQ(tutor_lesson_detail(history.get(), 42).value(), Json::parse(R"({"recap":null,"turns":[]})"));
  EXPECT_EQ(tutor_lesson_detail(nullptr, 1).error(), "sem store");

  const std::int64_t id = add_lesson("en", std::string("not a recap"), 1000);
  // Both turns get the same final value, 5, so that value cannot order them; the answer keeps the
  // order of adding and leaves out the warmup labels.
  ASSERT_TRUE(store::append_lesson_turn(*history, id, "tutor", "Hi!", std::string("warmup"), 5).ok());
  ASSERT_TRUE(store::append_lesson_turn(*history, id, "learner", "Hello", std::string("Warmup"), 5).ok());
  EXPECT_EQ(tutor_lesson_detail(history.get(), id).value(),
            Json::parse(R"({"recap":null,"turns":[{"role":"tutor","text":"Hi!"},{"role":"learner","text":"Hello"}]})"));

  // Saving again replaces the unreadable text, and the recap then comes back as JSON, not as a
  // string.
  const std::string readable = recap_with({{"a", "b", "c"}}, {"w"});
  ASSERT_TRUE(store::save_lesson_recap(*history, id, readable, 2000).ok());
  EXPECT_EQ(tutor_lesson_detail(history.get(), id).value()["recap"], Json::parse(readable));
}

TEST_F(TutorReview, ProgressGathersTheRecentLessonsOfOneLanguage) {
  // Unlike the detail and the reflection, progress takes a null store as an empty history.
  EXPECT_EQ(tutor_progress(nullptr, std::nullopt),
            Json::parse(R"({"lessons_done":0,"recent_corrections":[],"recent_vocab":[],"lesson_dates":[]})"));
  EXPECT_EQ(tutor_progress(history.get(), std::nullopt),
            Json::parse(R"({"lessons_done":0,"recent_corrections":[],"recent_vocab":[],"lesson_dates":[]})"));

  std::vector<std::string> vocab;
  for (int i = 0; i < 12; ++i) vocab.push_back("w" + std::to_string(i));
  // "goed" returns in the newest lesson and must be listed once; the correction whose original is
  // blank is dropped.
  add_lesson("en", recap_with({{"goed", "went", ""}, {" ", "x", ""}}, {"old"}), 1000);
  add_lesson("es", recap_with({{"yo es", "yo soy", ""}}, {"hola"}), 1500);
  add_lesson("en", std::nullopt, 2000);  // never ended: counted and dated, nothing to read
  add_lesson("en", std::string("{broken"), 3000);
  add_lesson("en", recap_with({{" I has ", " I have ", ""}, {"goed", "went", ""}}, vocab), 4000);

  Json expected = Json::object();
  expected["lessons_done"] = 4;
  // Newest lesson first, with both sides trimmed around the arrow.
  expected["recent_corrections"] = {"I has \xe2\x86\x92 I have", "goed \xe2\x86\x92 went"};
  // The newest lesson's twelve words pass the limit of ten: w0 to w9 stay, while w10, w11 and the
  // older lesson's "old" are left out.
  expected["recent_vocab"] = std::vector<std::string>(vocab.begin(), vocab.begin() + 10);
  expected["lesson_dates"] = {4000, 3000, 2000, 1000};
  EXPECT_EQ(tutor_progress(history.get(), std::string("en")), expected);
  EXPECT_EQ(tutor_progress(history.get(), std::string("es"))["recent_vocab"], Json::parse(R"(["hola"])"));
  EXPECT_EQ(tutor_progress(history.get(), std::string("de"))["lessons_done"], 0);
}

}  // namespace
}  // namespace tavro::app
