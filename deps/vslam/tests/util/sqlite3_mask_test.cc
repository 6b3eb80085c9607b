/*
 * Runs the SQLite helpers on in-memory databases and the mask rectangle reader on inline YAML.
 * Each database test opens its own connection, prepares statements through the helpers, steps them
 * and finalizes them before the close, because SQLite will not close a connection that still has
 * live statements. The guard tests create their tables and views first and turn the guard on
 * afterwards, so what they see refused is the reading and not the setup.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <yaml-cpp/yaml.h>

#include "util/mask_rectangles.h"
#include "util/sqlite3.h"

namespace vslam_test {
namespace {

namespace sql = vslam::util::sqlite3_util;

TEST(Sqlite3Util, TablesInsertsAndSteps) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const sql::columns_t columns{{"a", "INTEGER"}, {"b", "REAL"}, {"c", "BLOB"}};
    EXPECT_TRUE(sql::drop_table(db, "t"));
    EXPECT_TRUE(sql::create_table(db, "t", columns));
    EXPECT_FALSE(sql::create_table(db, "t", columns));

    sqlite3_stmt* insert = sql::create_insert_stmt(db, "t", columns);
    ASSERT_NE(insert, nullptr);
    // The helper puts id in front of the three named columns, which gives four parameters and
    // makes a parameter 2.
    EXPECT_EQ(sqlite3_bind_parameter_count(insert), 4);
    EXPECT_STREQ(sqlite3_sql(insert), "INSERT INTO t(id, a, b, c) VALUES(?, ?, ?, ?)");
    ASSERT_TRUE(sql::begin(db));
    // b and c stay unbound and so are NULL. SQLite refuses to bind to a statement that was stepped
    // and not reset, so id 2 can be stored only if next resets it.
    for (int id = 1; id <= 2; ++id) {
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_int64(insert, 2, 10 * id);
        EXPECT_TRUE(sql::next(db, insert));
    }
    sqlite3_finalize(insert);
    EXPECT_TRUE(sql::commit(db));
    // The first commit ended the transaction, so there is none left to commit.
    EXPECT_FALSE(sql::commit(db));

    sqlite3_stmt* select = sql::create_select_stmt(db, "t");
    ASSERT_NE(select, nullptr);
    // A statement that yields a row is not done.
    EXPECT_FALSE(sql::next(db, select));
    // The row stays readable after next returned false. Column 0 is id, so column 1 is a: 10 * 1
    // for the first row.
    EXPECT_EQ(sqlite3_column_int64(select, 1), 10);
    sqlite3_finalize(select);
    EXPECT_EQ(sql::create_select_stmt(db, "missing"), nullptr);
    EXPECT_EQ(sql::create_insert_stmt(db, "missing", columns), nullptr);
    sqlite3_close(db);
}

// A guarded connection reads tables and refuses views at once, an endless one among them.
TEST(Sqlite3Util, GuardedConnectionRefusesViews) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // The recursion counts 1, 2, 3 and so on, and none is below 0, so a first step on endless
    // would not return. The refusal must therefore come while the statement is prepared.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE t(id INTEGER PRIMARY KEY, a INTEGER); INSERT INTO t VALUES(1, 7);"
                           "CREATE VIEW copy AS SELECT * FROM t;"
                           "CREATE VIEW endless AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                           "SELECT x AS id FROM n WHERE x < 0;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(sql::guard_stored_database(db, 4096));
    sqlite3_stmt* select = sql::create_select_stmt(db, "t");
    ASSERT_NE(select, nullptr);
    EXPECT_FALSE(sql::next(db, select));
    EXPECT_EQ(sqlite3_column_int64(select, 1), 7);
    sqlite3_finalize(select);
    EXPECT_EQ(sql::create_select_stmt(db, "copy"), nullptr);
    EXPECT_EQ(sql::create_select_stmt(db, "endless"), nullptr);
    sqlite3_close(db);
}

// A value longer than the guarded file fails its step; one as long as the file is read.
TEST(Sqlite3Util, GuardedConnectionRefusesValuesLongerThanTheFile) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // big is computed when a row is read, so the insert stores only n; reading the rows then asks
    // for 4096 and 4097 bytes.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, big BLOB AS (zeroblob(n)));"
                           "INSERT INTO t(id, n) VALUES(1, 4096), (2, 4097);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(sql::guard_stored_database(db, 4096));
    sqlite3_stmt* select = sql::create_select_stmt(db, "t");
    ASSERT_NE(select, nullptr);
    ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_bytes(select, 2), 4096);
    EXPECT_EQ(sqlite3_step(select), SQLITE_TOOBIG);
    sqlite3_finalize(select);
    sqlite3_close(db);
}

TEST(MaskRectangles, ReadsAndChecksEachRectangle) {
    EXPECT_TRUE(vslam::util::get_rectangles(YAML::Load("{}")["mask_rectangles"]).empty());
    EXPECT_TRUE(vslam::util::get_rectangles(YAML::Load("[]")).empty());
    // The order is x_min, x_max, y_min, y_max.
    EXPECT_EQ(vslam::util::get_rectangles(YAML::Load("[[0.1, 0.5, 0.0, 0.2], [0, 1, 0.9, 1]]")),
              (std::vector<std::vector<float>>{{0.1f, 0.5f, 0.0f, 0.2f}, {0.f, 1.f, 0.9f, 1.f}}));
    // A comparison with NaN is false, so the last entry is caught only by a check that rejects
    // whatever is not greater.
    const std::pair<const char*, const char*> bad[] = {
        {"[[0, 0.5, 0, 0.2, 0.3]]", "mask rectangle must contain four parameters"},
        {"[[0.5, 0.5, 0, 0.2]]", "x_max must be greater than x_min"},
        {"[[0.1, 0.5, 0.2, 0.2]]", "y_max must be greater than x_min"},
        {"[[.nan, 0.5, 0.1, 0.2]]", "x_max must be greater than x_min"},
    };
    for (const auto& c : bad) {
        try {
            vslam::util::get_rectangles(YAML::Load(c.first));
            ADD_FAILURE() << c.first;
        }
        catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.second);
        }
    }
    EXPECT_THROW(vslam::util::get_rectangles(YAML::Load("[[a, 0.5, 0.1, 0.2]]")), YAML::Exception);
}

} // namespace
} // namespace vslam_test
