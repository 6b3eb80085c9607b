// The fuzz input opened as a read-only in-memory SQLite database, guarded as a stored map file is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sqlite3.h>

#include "util/sqlite3.h"

// Null when the bytes cannot be opened; inputs over 64 KiB are skipped.
inline sqlite3* open_memory_database(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) {
        return nullptr;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    // SQLite owns the copy and frees it with the connection.
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(size ? size : 1));
    if (size) {
        std::memcpy(copy, data, size);
    }
    if (sqlite3_deserialize(db, "main", copy, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    // Read as the map file loader reads a stored file.
    if (!vslam::util::sqlite3_util::guard_stored_database(db, static_cast<int64_t>(size))) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}
