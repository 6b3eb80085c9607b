#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sqlite3.h>

namespace vslam {
namespace data {

// The bytes of a stored blob that must hold exactly `expected_size` bytes; another length throws
// std::runtime_error naming the table and column. Null for an empty blob.
const void* checked_blob(sqlite3_stmt* stmt, int column, uint64_t expected_size, const char* table,
                         const char* column_name);

// A column that names a record: an id within 32 bits; another value throws std::runtime_error
// naming the table and column.
unsigned int id_column(sqlite3_stmt* stmt, int column, const char* table, const char* column_name);

// A blob's bytes as text (names stored without terminator).
std::string blob_string(sqlite3_stmt* stmt, int column);

// Binds a blob as a transient copy; an empty buffer binds NULL.
int bind_blob_or_null(sqlite3_stmt* stmt, int index, const void* data, size_t size);

} // namespace data
} // namespace vslam
