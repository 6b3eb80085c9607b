// The camera table reader on arbitrary database files: the bytes are opened as an
// in-memory SQLite database, its cameras read, written to a second database and read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "data/camera_database.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) {
        return 0;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    // SQLite owns the copy and frees it with the connection.
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(size ? size : 1));
    if (size) {
        std::memcpy(copy, data, size);
    }
    if (sqlite3_deserialize(db, "main", copy, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    vslam::data::camera_database cameras;
    bool read = false;
    try {
        read = cameras.from_db(db);
    } catch (const std::exception&) {
        // A record naming no known set-up, model or colour order is refused.
    }
    sqlite3_close(db);
    if (read) {
        sqlite3* out = nullptr;
        if (sqlite3_open(":memory:", &out) == SQLITE_OK && cameras.to_db(out)) {
            vslam::data::camera_database again;
            again.from_db(out);
        }
        sqlite3_close(out);
    }
    return 0;
}
