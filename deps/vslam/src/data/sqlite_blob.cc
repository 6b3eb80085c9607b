#include "data/sqlite_blob.h"

#include <limits>
#include <stdexcept>

namespace vslam {
namespace data {

const void* checked_blob(sqlite3_stmt* stmt, int column, uint64_t expected_size, const char* table,
                         const char* column_name) {
    const void* bytes = sqlite3_column_blob(stmt, column);
    const auto size = static_cast<uint64_t>(sqlite3_column_bytes(stmt, column));
    if (size != expected_size) {
        throw std::runtime_error(std::string(table) + ": column \"" + column_name + "\" holds " +
                                 std::to_string(size) + " bytes, expected " + std::to_string(expected_size));
    }
    return bytes;
}

unsigned int id_column(sqlite3_stmt* stmt, int column, const char* table, const char* column_name) {
    const sqlite3_int64 id = sqlite3_column_int64(stmt, column);
    if (id < 0 || id > std::numeric_limits<uint32_t>::max()) {
        throw std::runtime_error(std::string(table) + ": column \"" + column_name + "\" is not a 32-bit id");
    }
    return static_cast<unsigned int>(id);
}

std::string blob_string(sqlite3_stmt* stmt, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    return bytes ? std::string(bytes, static_cast<size_t>(size)) : std::string();
}

int bind_blob_or_null(sqlite3_stmt* stmt, int index, const void* data, size_t size) {
    if (size == 0) {
        return sqlite3_bind_null(stmt, index);
    }
    return sqlite3_bind_blob(stmt, index, data, static_cast<int>(size), SQLITE_TRANSIENT);
}

} // namespace data
} // namespace vslam
