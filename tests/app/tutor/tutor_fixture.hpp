#pragma once
// What the tutor's body tests share: a data folder, a history database in it, a signed-in
// account, the loopback tutor, and a tutor state of their own on a clock the test moves.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tavro/app/tutor_state.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/store/history_store.hpp"
#include "tavro/store/lessons.hpp"
#include "tavro/testing/scoped_endpoints.hpp"
#include "tavro/testing/scoped_secret_store.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tutor_stand_in.hpp"

namespace tavro::testing {

class TutorFixture : public ::testing::Test {
 protected:
  TutorFixture() {
    tutor.lesson_clock = [this] { return epoch + elapsed; };
    auto opened = store::open_store(data.data() / "tavro.db");
    EXPECT_TRUE(opened.ok());
    if (opened) history = std::move(*opened);
    EXPECT_TRUE(cloud::save_session_token("tok-1").ok());
  }

  std::vector<store::LessonTurnRow> turns(std::int64_t lesson_id) {
    auto rows = store::list_lesson_turns(*history, lesson_id);
    EXPECT_TRUE(rows.ok());
    return rows ? *rows : std::vector<store::LessonTurnRow>{};
  }
  store::LessonRow lesson_row(std::int64_t lesson_id) {
    auto rows = store::list_lessons(*history, 100, 0);
    EXPECT_TRUE(rows.ok());
    for (const auto& r : *rows)
      if (r.id == lesson_id) return r;
    ADD_FAILURE() << "no lesson " << lesson_id;
    return {};
  }

  ScopedDataDir data;
  ScopedSecretStore secrets;
  TutorStandIn stand_in;
  ScopedEndpoints endpoints{endpoints_at(stand_in.base())};
  std::shared_ptr<store::HistoryStore> history;
  app::TutorState tutor;
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
  std::chrono::seconds elapsed{0};
};

}  // namespace tavro::testing
