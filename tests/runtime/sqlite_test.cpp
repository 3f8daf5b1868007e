#include <gmock/gmock.h>
#include <sqlite3.h>

#include <quorin/sqlite.h>

#include "runtime/settings.h"
#include "runtime/text.h"
#include "tests/support/scratch.h"

namespace quorin {
namespace {

class Sqlite : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite_conn(path_.c_str(), &db_), 0);
    const char* values[] = {kHostile, "second row"};
    ASSERT_EQ(sqlite_fmt_execute(db_,
                                 "CREATE TABLE notes (a, b); INSERT INTO notes (a) VALUES (?);"
                                 "INSERT INTO notes (a, b) VALUES (?, 7); -- done",
                                 2, values),
              0);
  }
  void TearDown() override { EXPECT_EQ(sqlite_disconn(db_), 0); }

  static constexpr char kHostile[] = "x'); DROP TABLE notes; --";
  test::ScratchDir dir_;
  const std::string path_ = dir_ / "test.db";
  void* db_ = nullptr;
  void* rows_ = nullptr;
  int columns_ = 0;
};

TEST_F(Sqlite, BoundValuesComeBackAsText) {
  ASSERT_EQ(sqlite_query_record(db_, "SELECT * FROM notes", 0, nullptr, &rows_, &columns_), 0);
  EXPECT_EQ(columns_, 2);
  char text[64] = "left alone";
  sqlite_query_column(rows_, 1, text, sizeof text);
  EXPECT_STREQ(text, "left alone");
  sqlite_query_column(rows_, 0, text, sizeof text);
  EXPECT_STREQ(text, kHostile);

  EXPECT_EQ(sqlite_query_next(rows_), 0);
  sqlite_query_column(rows_, 0, text, 7);
  EXPECT_STREQ(text, "second");
  sqlite_query_column(rows_, 1, text, sizeof text);
  EXPECT_STREQ(text, "7");
  EXPECT_EQ(sqlite_query_next(rows_), 1);
  EXPECT_EQ(sqlite_disconn(db_), -1);
  EXPECT_EQ(sqlite_clear_stmt(rows_), 0);
}

TEST_F(Sqlite, FailuresAreReportedAndLeaveNoStatementOpen) {
  for (const char* sql : {"SELECT a FROM notes WHERE 0", "SELECT nonsense", "SELECT ?", ""}) {
    EXPECT_EQ(sqlite_query_record(db_, sql, 0, nullptr, &rows_, &columns_), -1) << sql;
  }
  EXPECT_EQ(sqlite_fmt_execute(db_, "SELECT 1; DELETE FROM absent", 0, nullptr), SQLITE_ERROR);
  void* unopened = &columns_;
  EXPECT_EQ(sqlite_conn((dir_ / "missing/test.db").c_str(), &unopened), -1);
  EXPECT_EQ(unopened, nullptr);
}

TEST_F(Sqlite, FileHoldsNoClearTextAndOpensOnlyUnderItsPassphrase) {
  const std::string file = test::file_text(path_);
  ASSERT_FALSE(file.empty());
  for (const char* text : {"SQLite format", "notes", "second row"})
    EXPECT_FALSE(contains(file, text));

  const auto read_under = [&](std::string_view passphrase) {
    sqlite3* other = nullptr;
    sqlite3_open(path_.c_str(), &other);
    sqlite3_key(other, passphrase.data(), static_cast<int>(passphrase.size()));
    const int code =
        sqlite3_exec(other, "PRAGMA kdf_iter = 64; SELECT * FROM notes", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    return code;
  };
  EXPECT_EQ(read_under("0123456789"), SQLITE_NOTADB);
  EXPECT_EQ(read_under(settings::kDbPassphrase), SQLITE_OK);
}

}  // namespace
}  // namespace quorin
