// Captions saved onto a disk that fills up: each failing save answers a clear error, every
// save that returned is kept, the database stays sound, and saving resumes once there is
// room again, on the same connection.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "store_fixture.hpp"
#include "tavro/store/queries.hpp"
#include "tavro/testing/small_tmpfs.hpp"

namespace tavro::store {
namespace {

using testing::RawDb;

TEST(DiskFull, SavesFailClearlyAndNothingReturnedIsLost) {
  tavro::testing::SmallTmpfs disk(768 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.error();
  const auto path = disk.path() / "tavro.db";
  // Another file takes part of the disk; removing it below makes room again. Without it the
  // room after the failure was only what the failed save happened to leave.
  {
    std::ofstream filler(disk.path() / ".filler", std::ios::binary);
    filler << std::string(256 * 1024, 'f');
    ASSERT_TRUE(filler.good());
  }
  auto store = open_store(path);
  ASSERT_TRUE(store.ok()) << store.error();
  auto sid = open_session(**store, 1, "en", "pt");
  ASSERT_TRUE(sid.ok());

  std::map<std::int64_t, std::string> returned;
  std::string failure;
  const std::string padding(2000, 'p');
  for (int i = 0; i < 5000 && failure.empty(); ++i) {
    const std::string text = "caption " + std::to_string(i) + " " + padding;
    auto id = save_caption(**store, {*sid, "audio", text, "legenda", "en", "pt", "gemini", i});
    if (id) {
      returned[*id] = text;
    } else {
      failure = id.error();
    }
  }
  ASSERT_FALSE(failure.empty()) << "the disk never filled";
  EXPECT_NE(failure.find("full"), std::string::npos) << failure;
  ASSERT_FALSE(returned.empty());

  // Still full: reads work and a second save fails the same way.
  EXPECT_TRUE(list_captures(**store, *sid).ok());
  EXPECT_FALSE(save_caption(**store, {*sid, "audio", padding, "x", "en", "pt", "gemini", 1}).ok());

  // Room again: the same connection saves, and everything returned is there.
  disk.free_space();
  auto later = save_caption(**store, {*sid, "audio", "after", "depois", "en", "pt", "gemini", 9});
  ASSERT_TRUE(later.ok()) << later.error();
  store->reset();
  RawDb db(path);
  EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
  db.exec("INSERT INTO captures_fts(captures_fts) VALUES ('integrity-check')");
  for (const auto& [id, text] : returned) {
    ASSERT_EQ(db.scalar("SELECT original FROM captures WHERE id = " + std::to_string(id)), text);
  }
  EXPECT_EQ(db.scalar("SELECT caption_count FROM sessions WHERE id = " + std::to_string(*sid)),
            std::to_string(returned.size() + 1));
}

}  // namespace
}  // namespace tavro::store
