/*
 * Drives the lesson queries through a whole lesson's life: start, turns, end, recap, then the
 * per-language figures. Most results are read back through the same store, while a second raw
 * connection to its file checks how success_met is stored. Ids and row counts are compared
 * exactly, so each test needs a database without earlier lessons.
 */
#include "store_fixture.hpp"
#include "tavro/store/lessons.hpp"

namespace tavro::store {
namespace {

using testing::RawDb;
using testing::StoreTest;

NewLesson lesson(std::int64_t at, std::string lang = "en") {
  return {at, std::move(lang), "pt", "B1", "calm", "travel", "voice", 20, "cloud"};
}

TEST_F(StoreTest, NewLessonReadsBackOpenAndUnjudged) {
  auto id = start_lesson(store(), {500, "es", "pt", std::nullopt, "calm", std::nullopt, "text", 15, "cloud"});
  ASSERT_TRUE(id.ok()) << id.error();
  auto rows = list_lessons(store(), 50, 0);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  // The whole string is compared, so key order matters and unset optionals must appear as null.
  // The single time passed, 500, fills both started_at and created_at.
  EXPECT_EQ(to_json((*rows)[0]).dump(),
            R"({"id":1,"started_at":500,"ended_at":null,"target_lang":"es","l1":"pt","cefr_level":null,)"
            R"("mood_id":"calm","theme_id":null,"mode":"text","status":"active","success_met":null,)"
            R"("has_recap":false,"created_at":500})");
}

TEST_F(StoreTest, LessonLifecycle) {
  auto id = *start_lesson(store(), lesson(100));
  // The call succeeds with an empty optional, so a lesson without a recap and an unknown id look
  // alike to the caller.
  EXPECT_EQ(get_lesson_recap(store(), id).value(), std::nullopt);
  EXPECT_EQ(get_lesson_recap(store(), 999).value(), std::nullopt);

  ASSERT_TRUE(append_lesson_turn(store(), id, "tutor", "Hello!", std::string("warmup"), 110).ok());
  // Shares time 110 with the turn before it, so the time alone cannot give the order expected
  // below.
  ASSERT_TRUE(append_lesson_turn(store(), id, "learner", "Hi", std::nullopt, 110).ok());
  auto turns = list_lesson_turns(store(), id);
  ASSERT_TRUE(turns.ok());
  ASSERT_EQ(turns->size(), 2u);
  EXPECT_EQ((*turns)[0].role, "tutor");
  EXPECT_EQ((*turns)[0].stage, "warmup");
  EXPECT_EQ((*turns)[1].text, "Hi");
  EXPECT_EQ((*turns)[1].stage, std::nullopt);
  EXPECT_TRUE(list_lesson_turns(store(), 999).value().empty());

  RawDb db(path());
  auto met = [&] { return db.scalar("SELECT success_met FROM lessons WHERE id = " + std::to_string(id)); };
  // Ending the same lesson again overwrites the verdict; the empty value comes last to show that
  // it clears the stored 0.
  for (auto [value, stored] : {std::pair{std::optional<bool>(true), "1"}, {std::optional<bool>(false), "0"},
                               {std::optional<bool>(), "NULL"}}) {
    ASSERT_TRUE(end_lesson(store(), id, 900, "completed", value).ok());
    EXPECT_EQ(met(), stored);
  }
  ASSERT_TRUE(save_lesson_recap(store(), id, R"({"score":3})", 950).ok());
  EXPECT_EQ(get_lesson_recap(store(), id).value(), R"({"score":3})");
  // Unknown ids are a success that changes nothing.
  EXPECT_TRUE(end_lesson(store(), 999, 1, "abandoned", true).ok());
  EXPECT_TRUE(save_lesson_recap(store(), 999, "{}", 1).ok());
  auto rows = list_lessons(store(), 50, 0);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].status, "completed");
  EXPECT_EQ((*rows)[0].ended_at, 900);
  EXPECT_TRUE((*rows)[0].has_recap);

  // Unlike the two updates above, this inserts a row, which needs an existing lesson.
  auto orphan = append_lesson_turn(store(), 999, "tutor", "x", std::nullopt, 1);
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error(), "append_lesson_turn: FOREIGN KEY constraint failed");
}

TEST_F(StoreTest, CountsTimesAndRecapsPerLanguageNewestFirst) {
  auto a = *start_lesson(store(), lesson(100));
  auto b = *start_lesson(store(), lesson(200));
  auto c = *start_lesson(store(), lesson(300));
  start_lesson(store(), lesson(400, "es")).value();
  // Recaps are kept as plain text, not parsed. Both get time 1, so that time cannot decide their
  // order.
  ASSERT_TRUE(save_lesson_recap(store(), a, "ra", 1).ok());
  ASSERT_TRUE(save_lesson_recap(store(), b, "rb", 1).ok());
  (void)c;  // newest, active, without recap: counted but skipped by recent_recaps

  EXPECT_EQ(count_lessons(store(), "en").value(), 3);
  EXPECT_EQ(count_lessons(store(), "fr").value(), 0);
  EXPECT_EQ(lesson_start_times(store(), 2, "en").value(), (std::vector<std::int64_t>{300, 200}));
  EXPECT_EQ(recent_recaps(store(), 20, "en").value(), (std::vector<std::string>{"rb", "ra"}));
  // The limit applies after lessons without a recap are dropped; otherwise the newest, c, would
  // use it up.
  EXPECT_EQ(recent_recaps(store(), 1, "en").value(), (std::vector<std::string>{"rb"}));
  // No language filter here: the starts run 400, 300, 200, 100, and offset 1 skips the Spanish
  // 400.
  EXPECT_EQ(list_lessons(store(), 2, 1).value().front().started_at, 300);
}

}  // namespace
}  // namespace tavro::store
