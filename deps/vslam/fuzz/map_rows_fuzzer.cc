// The keyframe and landmark row readers on arbitrary database files: the bytes are opened as an
// in-memory SQLite database, its "keyframes" and "landmarks" rows read against fixed cameras, ORB
// settings and vocabulary, and every keyframe read is written to a second database and read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "camera/equirectangular.h"
#include "camera/rectilinear.h"
#include "data/camera_database.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/orb_params_database.h"
#include "feature/orb_params.h"
#include "memory_database.h"
#include "random_vocabulary.h"

namespace {

using namespace vslam;

// What the rows are resolved against: a row names its camera and ORB settings, so only rows using
// names registered here can become keyframes.
struct registries {
    data::camera_database cameras;
    data::orb_params_database orb_sets;
    bowvoc::Vocabulary vocab;

    registries() {
        cameras.add_camera(new camera::perspective("mono", camera::setup_type_t::Monocular, camera::color_order_t::Gray,
                                                   640, 480, 30, 500, 500, 320, 240, 0, 0, 0, 0, 0, 0, 40));
        cameras.add_camera(new camera::perspective("stereo", camera::setup_type_t::Stereo, camera::color_order_t::Gray,
                                                   640, 480, 30, 500, 500, 320, 240, 0, 0, 0, 0, 0, 50, 40));
        cameras.add_camera(new camera::equirectangular("equirectangular", camera::color_order_t::Gray, 640, 320, 30));
        orb_sets.add_orb_params(new feature::orb_params("orb", 1.2f, 8, 20, 7));
        load_random_vocabulary(vocab);
    }
};

// Built on first use and kept for the whole process; the keyframes of every input are read against
// this one instance.
registries& shared_registries() {
    static registries r;
    return r;
}

// The eleven columns match the eleven placeholders of the INSERT below and the order in which
// SELECT * hands them to the row reader. A column added here needs a placeholder there too.
const char* const keyframe_columns =
    "(id INTEGER PRIMARY KEY, src_frm_id INTEGER, ts REAL, cam BLOB, orb_params BLOB, pose_cw BLOB, n_keypts INTEGER, "
    "undist_keypts BLOB, x_rights BLOB, depths BLOB, descs BLOB)";

// Each row of the query read by `read`; rows it refuses are skipped.
template <typename Read>
void for_each_row(sqlite3* db, const char* query, Read read) {
    sqlite3_stmt* stmt = nullptr;
    // Preparing fails when the table is absent or the schema is unreadable, which counts as no
    // rows. Finalizing the null statement is harmless.
    if (sqlite3_prepare_v2(db, query, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return;
    }
    // The loop stops on an error as well as at the end, so rows read before a damaged page are
    // kept.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // The try sits inside the loop so that one refused row does not end the reading of those
        // after it.
        try {
            read(stmt);
        }
        catch (const std::exception&) {
            // A cut blob, an unknown name or an unknown reference keyframe refuses the row.
        }
    }
    sqlite3_finalize(stmt);
}

void write_and_read_back(const std::unordered_map<unsigned int, std::shared_ptr<data::keyframe>>& keyfrms) {
    auto& r = shared_registries();
    sqlite3* out = nullptr;
    if (sqlite3_open(":memory:", &out) != SQLITE_OK) {
        // SQLite can hand back a connection even when opening fails, so it is closed on this path
        // too.
        sqlite3_close(out);
        return;
    }
    const std::string create = std::string("CREATE TABLE keyframes") + keyframe_columns + ";";
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_exec(out, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(out, "INSERT INTO keyframes VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);", -1, &insert,
                           nullptr) == SQLITE_OK) {
        for (const auto& id_keyfrm : keyfrms) {
            // A keyframe whose binding fails is not inserted, but the reset and clearing still
            // run. Bindings survive a reset, so without the clearing its values could carry over
            // into the next keyframe's row.
            if (id_keyfrm.second->bind_to_stmt(out, insert)) {
                sqlite3_step(insert);
            }
            sqlite3_reset(insert);
            sqlite3_clear_bindings(insert);
        }
    }
    // Every statement must be finalized before the connection closes, or sqlite3_close reports
    // busy and leaves it open. If the table was not created, this is null and the SELECT below
    // finds nothing to read.
    sqlite3_finalize(insert);
    // The keyframes read back are dropped at once; only the reading itself is exercised.
    for_each_row(out, "SELECT * FROM keyframes;", [&r](sqlite3_stmt* stmt) {
        data::keyframe::from_stmt(stmt, &r.cameras, &r.orb_sets, &r.vocab, 0);
    });
    sqlite3_close(out);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::off);
    shared_registries();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sqlite3* db = open_memory_database(data, size);
    if (!db) {
        return 0;
    }
    auto& r = shared_registries();
    std::unordered_map<unsigned int, std::shared_ptr<data::keyframe>> keyfrms;
    // Keyframes come first because the landmark reader is given this map to look up the keyframes
    // its rows refer to.
    for_each_row(db, "SELECT * FROM keyframes;", [&](sqlite3_stmt* stmt) {
        auto keyfrm = data::keyframe::from_stmt(stmt, &r.cameras, &r.orb_sets, &r.vocab, 7);
        keyfrm->to_json();
        // Stored only after to_json has succeeded, so a keyframe that throws there stays unknown
        // to the landmarks. With duplicate ids the later row replaces the earlier one.
        keyfrms[keyfrm->id_] = keyfrm;
    });
    for_each_row(db, "SELECT * FROM landmarks;", [&](sqlite3_stmt* stmt) {
        data::landmark::from_stmt(stmt, keyfrms, 3, 7)->to_json();
    });
    // The keyframes live in memory by now, so the input database can close before they are written
    // to the second one.
    sqlite3_close(db);
    write_and_read_back(keyfrms);
    return 0;
}
