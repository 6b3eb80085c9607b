/*
 * Saves the map to an SQLite file and loads it back, holding the static map mutex from start to
 * end in both directions. A save works on a copy of the present file, closes it and only then puts
 * it in place of the old one, so an error on the way leaves the old file as it was. A load reads
 * everything twice: first into scratch registries and a scratch map, then, once the ids have been
 * validated, into the real ones. The counters are raised last, because loaded ids are offset by
 * the values they had before.
 */
#include "io/map_database_io_sqlite3.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "data/bow_database.h"
#include "data/camera_database.h"
#include "data/keyframe.h"
#include "data/map_database.h"
#include "data/map_json_validation.h"
#include "data/orb_params_database.h"
#include "feature/orb_params.h"
#include "util/sqlite3.h"

namespace vslam {
namespace io {

namespace {

bool exec_logged(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error: {}", sqlite3_errmsg(db));
        return false;
    }
    return true;
}

// Closes the handle on every way out of a scope, also after a failed open, which can still leave a
// handle to release. Closing a null handle does nothing.
struct connection {
    sqlite3* db = nullptr;
    ~connection() { sqlite3_close(db); }
};

// The integer answer of a pragma, -1 when it fails.
int64_t pragma_value(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    int64_t value = -1;
    // Only the first row counts. The statement is finalized on success and on failure alike: one
    // left open would make sqlite3_close answer busy, and finalizing a null one does nothing.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        value = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return value;
}

// A source that cannot be opened counts as success: on a first save there is no file yet, and
// sqlite3_open then creates the temporary one. False means that the copying itself failed.
bool copy_file(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in.is_open()) {
        return true;
    }
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return static_cast<bool>(out);
}

// The ids of the rows of the table "landmarks", narrowed as the map reads them.
std::vector<unsigned int> landmark_row_ids(sqlite3* db) {
    std::vector<unsigned int> ids;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id FROM landmarks;", -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ids.push_back(static_cast<unsigned int>(sqlite3_column_int64(stmt, 0)));
        }
    }
    sqlite3_finalize(stmt);
    return ids;
}

// The counters of the "stats" row, or false without a row.
bool read_stats(sqlite3* db, uint64_t& keyfrm_next_id, uint64_t& lm_next_id, bool& has_row) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM stats;", -1, &stmt, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error: {}", sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        return false;
    }
    // A table without a row is still a successful read: has_row turns false, both counters are 0
    // and the result is true. False is left for a statement that cannot be prepared, as with a
    // missing table.
    has_row = sqlite3_step(stmt) == SQLITE_ROW;
    // Columns are taken by position, so 2 and 3 rest on the column order that save_stats creates.
    // The cast keeps the low 32 bits: a stored 4294967298 becomes 2.
    keyfrm_next_id = has_row ? static_cast<uint32_t>(sqlite3_column_int64(stmt, 2)) : 0;
    lm_next_id = has_row ? static_cast<uint32_t>(sqlite3_column_int64(stmt, 3)) : 0;
    sqlite3_finalize(stmt);
    return true;
}

} // namespace

bool map_database_io_sqlite3::save_stats(sqlite3* db, const data::map_database* map_db) const {
    // The copied file may already hold a row with id 0, and a second insert of that primary key
    // would fail, so the table is rebuilt each time.
    if (!exec_logged(db, "DROP TABLE IF EXISTS stats;") ||
        !exec_logged(db,
                     "CREATE TABLE stats(id INTEGER PRIMARY KEY, frame_next_id INTEGER, keyframe_next_id INTEGER, "
                     "landmark_next_id INTEGER);") ||
        !exec_logged(db, "BEGIN;")) {
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO stats(id, frame_next_id, keyframe_next_id, landmark_next_id) VALUES(?, ?, ?, ?)",
                           -1, &stmt, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error: {}", sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        return false;
    }
    // Parameter 2, frame_next_id, stays unbound and is stored as NULL. The chain keeps the first
    // error code and skips the binds after it.
    int rc = sqlite3_bind_int64(stmt, 1, 0);
    rc = rc == SQLITE_OK ? sqlite3_bind_int64(stmt, 3, map_db->keyframe_next_id_) : rc;
    rc = rc == SQLITE_OK ? sqlite3_bind_int64(stmt, 4, map_db->landmark_next_id_) : rc;
    if (rc != SQLITE_OK) {
        spdlog::error("SQLite error: {}", sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        return false;
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) {
        spdlog::error("SQLite step is not done: {}", sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        spdlog::error("SQLite error: {}", sqlite3_errmsg(db));
        return false;
    }
    sqlite3_finalize(stmt);
    // Ends the transaction before the cameras and the map are written over the same connection. A
    // return further up leaves it open, and closing the connection rolls it back.
    return exec_logged(db, "COMMIT;");
}

bool map_database_io_sqlite3::load_stats(sqlite3* db, data::map_database* map_db) const {
    uint64_t keyfrm_next_id = 0;
    uint64_t lm_next_id = 0;
    bool has_row = false;
    if (!read_stats(db, keyfrm_next_id, lm_next_id, has_row)) {
        return false;
    }
    // Added, not assigned: a map whose keyframe counter is 5 and that loads a file with counter 12
    // goes on at 17.
    map_db->keyframe_next_id_ += static_cast<unsigned int>(keyfrm_next_id);
    map_db->landmark_next_id_ += static_cast<unsigned int>(lm_next_id);
    return has_row;
}

void map_database_io_sqlite3::save(const std::string& path, const data::camera_database* cam_db,
                                   const data::orb_params_database*, const data::map_database* map_db) {
    std::lock_guard<std::mutex> lock(data::map_database::mtx_database_);
    const std::string temporary = temporary_path_beside(path);
    if (!copy_file(path, temporary)) {
        spdlog::critical("cannot create a file at {}", path);
        std::remove(temporary.c_str());
        return;
    }
    bool ok = false;
    {
        connection conn;
        if (sqlite3_open(temporary.c_str(), &conn.db) != SQLITE_OK) {
            spdlog::error("Failed to open SQL database");
            std::remove(temporary.c_str());
            return;
        }
        ok = save_stats(conn.db, map_db) && cam_db->to_db(conn.db) && map_db->to_db(conn.db);
        // The file has to be closed before it is renamed, and a failed close counts as a failed
        // save. The handle is then nulled so that the destructor does not close it again.
        ok = sqlite3_close(conn.db) == SQLITE_OK && ok;
        conn.db = nullptr;
    }
    if (!ok) {
        spdlog::critical("Failed save the map database");
        std::remove(temporary.c_str());
        return;
    }
    if (replace_with_temporary(temporary, path)) {
        spdlog::info("Save the map database to {}", path);
    }
}

void map_database_io_sqlite3::load(const std::string& path, data::camera_database* cam_db,
                                   data::orb_params_database* orb_params_db, data::map_database* map_db,
                                   data::bow_database* bow_db, bowvoc::Vocabulary* bow_vocab) {
    std::lock_guard<std::mutex> lock(data::map_database::mtx_database_);
    connection conn;
    if (sqlite3_open_v2(path.c_str(), &conn.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        spdlog::error("Failed to open SQL database");
        return;
    }
    struct stat file_stat {};
    if (::stat(path.c_str(), &file_stat) != 0 ||
        !util::sqlite3_util::guard_stored_database(conn.db, file_stat.st_size)) {
        spdlog::error("map file: {} cannot be read safely", path);
        return;
    }

    // SQLite reads the missing tail of a cut file as zeros: refuse a file shorter than its pages.
    const int64_t page_size = pragma_value(conn.db, "PRAGMA page_size;");
    const int64_t page_count = pragma_value(conn.db, "PRAGMA page_count;");
    // The first test also keeps the modulo from dividing by zero. With 10 pages of 4096 bytes, a
    // file of 40000 bytes fails the modulo, one of 36864 bytes (9 pages) fails only the last test,
    // and one of 40960 passes.
    if (page_size <= 0 || file_stat.st_size % page_size != 0 || file_stat.st_size < page_size * page_count) {
        spdlog::error("map file: {} is cut or is not a database", path);
        return;
    }

    // A dry run into copies of the registries and an empty map with the same counters.
    data::camera_database scratch_cameras;
    scratch_cameras.from_json(cam_db->to_json());
    data::orb_params_database scratch_orb_params;
    scratch_orb_params.from_json(orb_params_db->to_json());
    data::map_database scratch_map(map_db->get_min_num_shared_lms());
    scratch_map.keyframe_next_id_ = static_cast<unsigned int>(map_db->keyframe_next_id_);
    scratch_map.landmark_next_id_ = static_cast<unsigned int>(map_db->landmark_next_id_);
    uint64_t keyfrm_next_id = 0;
    uint64_t lm_next_id = 0;
    bool has_row = false;
    if (!scratch_cameras.from_db(conn.db) ||
        !scratch_map.from_db(conn.db, &scratch_cameras, &scratch_orb_params, bow_vocab) ||
        !read_stats(conn.db, keyfrm_next_id, lm_next_id, has_row)) {
        return;
    }
    std::vector<unsigned int> keyfrm_ids;
    for (const auto& keyfrm : scratch_map.get_all_keyframes()) {
        // Takes the offset off again to get the id as stored: with a counter of 5, a scratch
        // keyframe with id 17 has the id 12 in the file.
        keyfrm_ids.push_back(keyfrm->id_ - map_db->keyframe_next_id_);
    }
    // Without the counters, new ids would collide with the loaded ones.
    if (!has_row) {
        spdlog::error("map file: the \"stats\" table has no row");
        return;
    }
    // No result is looked at here, so a refusal ends the load as an exception, before the caller's
    // databases are written.
    data::validate_map_ids(keyfrm_ids, landmark_row_ids(conn.db), keyfrm_next_id, lm_next_id,
                           map_db->keyframe_next_id_, map_db->landmark_next_id_);

    // Taken before the real read, because afterwards the map's own list no longer tells old
    // keyframes from loaded ones.
    const auto held_before = map_db->get_all_keyframes();
    // The order matters: the map read is given the camera registry, and load_stats moves the
    // counters that offset the ids, so it has to follow the map read.
    if (!cam_db->from_db(conn.db) || !map_db->from_db(conn.db, cam_db, orb_params_db, bow_vocab) ||
        !load_stats(conn.db, map_db)) {
        return;
    }
    add_loaded_keyframes(map_db, held_before, bow_db);
}

} // namespace io
} // namespace vslam
