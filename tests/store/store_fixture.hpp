#pragma once
// A fresh history database in a private folder, and a raw connection for looking behind the
// store's back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "tavro/store/history_store.hpp"
#include "tavro/store/records.hpp"
#include "tavro/store/writes.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::store::testing {

// An independent connection to a database file, for setting up and checking files.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& p) {
    EXPECT_EQ(sqlite3_open(p.c_str(), &db_), SQLITE_OK);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in: " << sql;
    sqlite3_free(err);
  }
  // The first column of the first row as text ("" for none, "NULL" for null).
  std::string scalar(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    std::string out;
    if (s && sqlite3_step(s) == SQLITE_ROW) {
      const auto* t = sqlite3_column_text(s, 0);
      out = t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    sqlite3_finalize(s);
    return out;
  }
  std::int64_t count(const std::string& table) { return std::stoll(scalar("SELECT COUNT(*) FROM " + table)); }
  sqlite3* get() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = open_store(path());
    ASSERT_TRUE(r.ok()) << r.error();
    store_ = *r;
  }
  std::filesystem::path path() const { return dir_.path() / "tavro.db"; }
  HistoryStore& store() { return *store_; }

  std::int64_t session(std::int64_t started_at = 1000) {
    auto r = open_session(store(), started_at, "en", "pt");
    EXPECT_TRUE(r.ok());
    return r.value_or(0);
  }
  std::int64_t caption(std::optional<std::int64_t> sid, std::string_view original,
                       std::string_view translated, std::int64_t at, std::string_view kind = "audio") {
    NewCapture c{sid, kind, original, translated, "en", "pt", "tavro-cloud", at};
    auto r = save_caption(store(), c);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.value_or(0);
  }

  tavro::testing::TempDir dir_;
  std::shared_ptr<HistoryStore> store_;
};

}  // namespace tavro::store::testing
