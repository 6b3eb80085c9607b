// The landmark's stored forms: the JSON record and the row of the table "landmarks".
#include <cstring>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/sqlite_blob.h"

namespace vslam {
namespace data {

nlohmann::json landmark::to_json() const {
    // The reference keyframe is held weakly, so it can expire while the landmark lives. lock()
    // yields null then, and the record is refused, because its "ref_keyfrm" field needs an id.
    const auto ref_keyfrm = ref_keyfrm_.lock();
    if (!ref_keyfrm) {
        throw std::runtime_error("landmark " + std::to_string(id_) + " has lost its reference keyframe");
    }
    return {{"1st_keyfrm", first_keyfrm_id_},
            {"pos_w", {pos_w_(0), pos_w_(1), pos_w_(2)}},
            {"ref_keyfrm", ref_keyfrm->id_},
            {"n_vis", num_observable_},
            {"n_fnd", num_observed_}};
}

bool landmark::bind_to_stmt(sqlite3* db, sqlite3_stmt* stmt) const {
    const Eigen::Vector3d pos_w = get_pos_in_world();
    const auto ref_keyfrm = get_ref_keyframe();
    unsigned int num_observable;
    unsigned int num_observed;
    {
        // Both counters are copied under one lock, so the row stores a pair from the same moment.
        std::lock_guard<std::mutex> lock(mtx_observations_);
        num_observable = num_observable_;
        num_observed = num_observed_;
    }
    if (!ref_keyfrm) {
        spdlog::error("landmark {} has lost its reference keyframe", id_);
        return false;
    }
    // Parameters count from 1 here while from_stmt reads columns from 0, so parameter 3 is its
    // column 2. Once a bind fails, rc keeps that first error and the later binds are skipped.
    int rc = sqlite3_bind_int64(stmt, 1, id_);
    rc = rc == SQLITE_OK ? sqlite3_bind_int64(stmt, 2, first_keyfrm_id_) : rc;
    // SQLITE_TRANSIENT makes SQLite take its own copy. It is needed because pos_w is a local that
    // is gone when the caller steps the statement.
    rc = rc == SQLITE_OK ? sqlite3_bind_blob(stmt, 3, pos_w.data(), sizeof(double) * 3, SQLITE_TRANSIENT) : rc;
    rc = rc == SQLITE_OK ? sqlite3_bind_int64(stmt, 4, ref_keyfrm->id_) : rc;
    rc = rc == SQLITE_OK ? sqlite3_bind_int64(stmt, 5, num_observable) : rc;
    rc = rc == SQLITE_OK ? sqlite3_bind_int64(stmt, 6, num_observed) : rc;
    if (rc != SQLITE_OK) {
        spdlog::error("SQLite error (bind): {}", sqlite3_errmsg(db));
        return false;
    }
    return true;
}

std::shared_ptr<landmark> landmark::from_stmt(
    sqlite3_stmt* stmt, const std::unordered_map<unsigned int, std::shared_ptr<keyframe>>& keyframes,
    unsigned int next_landmark_id, unsigned int next_keyframe_id) {
    // Stored ids are shifted by the caller's counters: with next_landmark_id 100, stored id 7
    // becomes 107.
    const unsigned int id = id_column(stmt, 0, "landmarks", "id") + next_landmark_id;
    // This id is shifted but not looked up, so it may name a keyframe that is absent from
    // `keyframes`.
    const unsigned int first_keyfrm_id = static_cast<unsigned int>(sqlite3_column_int64(stmt, 1)) + next_keyframe_id;
    Eigen::Vector3d pos_w;
    std::memcpy(pos_w.data(), checked_blob(stmt, 2, sizeof(double) * 3, "landmarks", "pos_w"), sizeof(double) * 3);
    const auto& ref_keyfrm = keyframes.at(id_column(stmt, 3, "landmarks", "ref_keyfrm") + next_keyframe_id);
    const auto num_visible = static_cast<unsigned int>(sqlite3_column_int64(stmt, 4));
    const auto num_found = static_cast<unsigned int>(sqlite3_column_int64(stmt, 5));
    return std::make_shared<landmark>(id, first_keyfrm_id, pos_w, ref_keyfrm, num_visible, num_found);
}

} // namespace data
} // namespace vslam
