/*
 * Builds SQL text for tables keyed by an integer id and runs it through two local helpers, exec
 * for one-off commands and prepare for statements the caller keeps. For an insert the caller binds
 * a row and calls next, which readies the statement for the following one. Names are joined into
 * the SQL unquoted, so they must be valid identifiers.
 */
#include "util/sqlite3.h"

#include <algorithm>
#include <limits>

#include <spdlog/spdlog.h>

namespace vslam {
namespace util {
namespace sqlite3_util {

namespace {

// A null error_format makes a failure silent apart from the false result, as drop_table uses it.
bool exec(sqlite3* db, const std::string& sql, const char* error_format) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        if (error_format) {
            spdlog::error(error_format, sqlite3_errmsg(db));
        }
        return false;
    }
    return true;
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql, const char* error_format) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        // The message is read first, since a later call on the connection may replace it.
        spdlog::error(error_format, sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

} // namespace

bool create_table(sqlite3* db, const std::string& name, const columns_t& columns) {
    std::string sql = "CREATE TABLE " + name + "(id INTEGER PRIMARY KEY";
    for (const auto& column : columns) {
        sql += ", " + column.first + " " + column.second;
    }
    sql += ");";
    return exec(db, sql, "SQLite error (create_table): {}");
}

bool drop_table(sqlite3* db, const std::string& name) {
    return exec(db, "DROP TABLE IF EXISTS " + name + ";", nullptr);
}

bool begin(sqlite3* db) {
    return exec(db, "BEGIN;", "SQLite error (begin): {}");
}

bool commit(sqlite3* db) {
    return exec(db, "COMMIT;", "SQLite error (commit): {}");
}

bool next(sqlite3* db, sqlite3_stmt* stmt) {
    // SQLITE_ROW counts as a failure too, so this suits inserts and not selects. After a failure
    // the statement is neither reset nor cleared.
    if (sqlite3_step(stmt) != SQLITE_DONE) {
        spdlog::error("SQLite step is not done: {}", sqlite3_errmsg(db));
        return false;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return true;
}

sqlite3_stmt* create_select_stmt(sqlite3* db, const std::string& name) {
    return prepare(db, "SELECT * FROM " + name + ";", "SQLite error: {}");
}

sqlite3_stmt* create_insert_stmt(sqlite3* db, const std::string& name, const columns_t& columns) {
    std::string sql = "INSERT INTO " + name + "(id";
    for (const auto& column : columns) {
        sql += ", " + column.first;
    }
    // Columns a and b give "(id, a, b) VALUES(?, ?, ?)": parameter 1 is the id, and columns[i]
    // binds at i + 2.
    sql += ") VALUES(?";
    for (size_t i = 0; i < columns.size(); ++i) {
        sql += ", ?";
    }
    sql += ")";
    return prepare(db, sql, "SQLite error (prepare): {}");
}

bool guard_stored_database(sqlite3* db, int64_t file_size) {
    const std::pair<int, int> settings[] = {{SQLITE_DBCONFIG_ENABLE_VIEW, 0},
                                            {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                                            {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                            {SQLITE_DBCONFIG_DEFENSIVE, 1}};
    for (const auto& [option, value] : settings) {
        int now = -1;
        // SQLite reports the resulting value in now; the initial -1 matches neither 0 nor 1, so a
        // setting that was not reported counts as refused.
        if (sqlite3_db_config(db, option, value, &now) != SQLITE_OK || now != value) {
            spdlog::error("SQLite error (guard): {}", sqlite3_errmsg(db));
            return false;
        }
    }
    // No value stored in the file is longer than the file.
    const int max_length = static_cast<int>(std::clamp<int64_t>(file_size, 1, std::numeric_limits<int>::max()));
    // Clamping before the cast keeps a 3 GiB size at 2147483647 instead of wrapping it. The lower
    // bound of 1 matters because sqlite3_limit ignores a negative limit.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, max_length);
    return true;
}

} // namespace sqlite3_util
} // namespace util
} // namespace vslam
