// The camera table reader on arbitrary database files: the bytes are opened as an
// in-memory SQLite database, its cameras read, written to a second database and read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "data/camera_database.h"
#include "memory_database.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sqlite3* db = open_memory_database(data, size);
    if (!db) {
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
