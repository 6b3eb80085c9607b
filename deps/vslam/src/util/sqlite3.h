#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

namespace vslam {
namespace util {
namespace sqlite3_util {

// (column name, SQL type) in column order; every table has "id INTEGER PRIMARY KEY" first.
using columns_t = std::vector<std::pair<std::string, std::string>>;

// Each helper logs one error line with the connection's message on failure; none throws.
bool create_table(sqlite3* db, const std::string& name, const columns_t& columns);
bool drop_table(sqlite3* db, const std::string& name);
bool begin(sqlite3* db);
bool commit(sqlite3* db);
// Steps once; when done, resets the statement and clears its bindings for the next row.
bool next(sqlite3* db, sqlite3_stmt* stmt);
// Statements belong to the caller, which finalizes them; null on failure.
sqlite3_stmt* create_select_stmt(sqlite3* db, const std::string& name);
sqlite3_stmt* create_insert_stmt(sqlite3* db, const std::string& name, const columns_t& columns);

// Sets a connection to a stored file of `file_size` bytes to run none of the file's own code: its views and
// triggers are refused (a view can hold an endless query), its schema is not trusted to call functions, the
// connection is defensive, and a value longer than the file (a computed column's) fails its step. False when
// SQLite refuses a setting; the caller then reads nothing.
bool guard_stored_database(sqlite3* db, int64_t file_size);

} // namespace sqlite3_util
} // namespace util
} // namespace vslam
