// The map database's SQLite form: the tables "keyframes", "landmarks" and "associations".
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "data/map_json_validation.h"
#include "data/sqlite_blob.h"
#include "feature/orb_params.h"
#include "util/sqlite3.h"

namespace vslam {
namespace data {

namespace {

namespace sql = util::sqlite3_util;

// The order of a column list is part of the format, since values are bound and read by position.
// The row id comes before the listed columns: it is parameter 1 when binding and column 0 when
// reading.
const sql::columns_t keyframe_columns{{"src_frm_id", "INTEGER"}, {"ts", "REAL"},           {"cam", "BLOB"},
                                      {"orb_params", "BLOB"},    {"pose_cw", "BLOB"},      {"n_keypts", "INTEGER"},
                                      {"undist_keypts", "BLOB"}, {"x_rights", "BLOB"},     {"depths", "BLOB"},
                                      {"descs", "BLOB"}};
// Must stay in step with landmark::bind_to_stmt and landmark::from_stmt, which use these positions
// as plain numbers.
const sql::columns_t landmark_columns{
    {"first_keyfrm", "INTEGER"}, {"pos_w", "BLOB"}, {"ref_keyfrm", "INTEGER"}, {"n_vis", "INTEGER"}, {"n_fnd", "INTEGER"}};
// Each list of keyframe ids is stored with its count, which lets the reader check the blob's
// length. "lm_ids" has no count, because its length is checked against the keyframe's keypoints.
const sql::columns_t association_columns{{"lm_ids", "BLOB"},
                                         {"span_parent", "INTEGER"},
                                         {"n_spanning_children", "INTEGER"},
                                         {"spanning_children", "BLOB"},
                                         {"n_loop_edges", "INTEGER"},
                                         {"loop_edges", "BLOB"}};

// Writes one row per record inside a single transaction, using one prepared statement for all of
// them. `bind` fills the parameters and sql::next then handles the row; a false from either ends
// the save before the commit.
template <typename Record, typename Bind>
bool save_rows(sqlite3* db, const std::string& table, const sql::columns_t& columns,
               const std::unordered_map<unsigned int, std::shared_ptr<Record>>& records, Bind bind) {
    if (!sql::create_table(db, table, columns) || !sql::begin(db)) {
        return false;
    }
    sqlite3_stmt* stmt = sql::create_insert_stmt(db, table, columns);
    if (!stmt) {
        return false;
    }
    for (const auto& id_record : records) {
        if (!bind(db, stmt, *id_record.second) || !sql::next(db, stmt)) {
            sqlite3_finalize(stmt);
            return false;
        }
    }
    sqlite3_finalize(stmt);
    return sql::commit(db);
}

// Reads every row of a table through `read`; false after a failed prepare or step.
template <typename Read>
bool read_rows(sqlite3* db, const std::string& table, Read read) {
    sqlite3_stmt* stmt = sql::create_select_stmt(db, table);
    if (!stmt) {
        return false;
    }
    int rc;
    // `read` throws on a bad row, and the statement has to be finalized on that path as well
    // before the exception goes on to the caller.
    try {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            read(stmt);
        }
    }
    catch (...) {
        sqlite3_finalize(stmt);
        throw;
    }
    sqlite3_finalize(stmt);
    // The loop ends on any code other than SQLITE_ROW. Only SQLITE_DONE means that the table was
    // read to its end, so other codes must not pass for a complete read.
    if (rc != SQLITE_DONE) {
        spdlog::error("SQLite step is not done: {}", sqlite3_errmsg(db));
        return false;
    }
    return true;
}

// Reads a list of ids whose length is stored in a column of its own. The blob must match it at 4
// bytes per id, so a count of 3 needs 12 bytes.
std::vector<uint32_t> id_blob(sqlite3_stmt* stmt, int count_column, int blob_column, const char* column_name) {
    const int64_t count = sqlite3_column_int64(stmt, count_column);
    // Checked before the vector is allocated, so a damaged count cannot ask for a huge or negative
    // size. The limit of 2^28 ids keeps the blob at 2^30 bytes or less.
    if (count < 0 || count > (int64_t{1} << 28)) {
        throw std::runtime_error(std::string("associations: column \"") + column_name + "\" has a bad count");
    }
    std::vector<uint32_t> ids(static_cast<size_t>(count));
    const void* bytes = checked_blob(stmt, blob_column, uint64_t{4} * ids.size(), "associations", column_name);
    // SQLite returns a null pointer for an empty blob, and memcpy must not be given one.
    if (!ids.empty()) {
        std::memcpy(ids.data(), bytes, 4 * ids.size());
    }
    return ids;
}

// One row of "associations", kept until all tables have been checked. keyfrm_id is already shifted
// by the keyframe counter, while the other ids are still as stored and have to be shifted at each
// use. -1 stands for no landmark in lm_ids and for no parent in parent, which is 64 bits wide so
// that -1 stays apart from every unsigned 32-bit id.
struct association_row {
    unsigned int keyfrm_id;
    std::vector<int32_t> lm_ids;
    int64_t parent;
    std::vector<uint32_t> children;
    std::vector<uint32_t> loop_edges;
};

[[noreturn]] void refuse(const std::string& what) {
    throw std::runtime_error("map file: " + what);
}

// What from_stmt does not check: octaves within the ORB levels and finite geometry.
void check_keyframe(const keyframe& keyfrm) {
    const Eigen::Matrix4d pose_cw = keyfrm.get_pose_cw();
    const Eigen::Matrix3d rot = pose_cw.block<3, 3>(0, 0);
    // A rotation times its transpose is the identity. The tolerance admits rounding but not
    // scaling: a factor of 1.01 puts 1.0201 on the diagonal and is refused.
    if (!pose_cw.allFinite() || !(rot * rot.transpose()).isIdentity(1e-3)) {
        refuse("keyframe " + std::to_string(keyfrm.id_) + ": \"pose_cw\" is not a rigid pose");
    }
    for (const auto& keypt : keyfrm.observation_.undistorted_keypoints_) {
        // The sign is tested before the cast to unsigned. With 8 levels, octaves 0 to 7 pass.
        if (keypt.octave < 0 || static_cast<unsigned int>(keypt.octave) >= keyfrm.orb_params_->num_levels_ ||
            !std::isfinite(keypt.pt.x) || !std::isfinite(keypt.pt.y) || !std::isfinite(keypt.angle)) {
            refuse("keyframe " + std::to_string(keyfrm.id_) + ": a keypoint is out of range");
        }
    }
}

} // namespace

bool map_database::to_db(sqlite3* db) const {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    // Runs before any row is written, because bind_association reads the same graph nodes.
    // mtx_containers_ is held throughout the save, so nothing called from here may lock it again.
    for (const auto& id_keyfrm : keyframes_) {
        id_keyfrm.second->graph_node_->update_connections(min_num_shared_lms_);
    }
    // The tables are written anew as a whole; otherwise rows of keyframes or landmarks erased
    // since an earlier save would remain.
    for (const char* table : {"keyframes", "landmarks", "associations"}) {
        if (!sql::drop_table(db, table)) {
            return false;
        }
    }
    const auto bind_keyframe = [](sqlite3* conn, sqlite3_stmt* stmt, const keyframe& keyfrm) {
        return keyfrm.bind_to_stmt(conn, stmt);
    };
    const auto bind_landmark = [](sqlite3* conn, sqlite3_stmt* stmt, const landmark& lm) {
        return lm.bind_to_stmt(conn, stmt);
    };
    const auto bind_association = [](sqlite3* conn, sqlite3_stmt* stmt, const keyframe& keyfrm) {
        const auto lms = keyfrm.get_landmarks();
        // One slot per keypoint, so the position in the blob is the keypoint index. Three
        // keypoints with only landmark 12 at index 1 give -1, 12, -1. Landmarks marked for erasing
        // are stored as -1 too.
        std::vector<int32_t> lm_ids(lms.size(), -1);
        for (size_t idx = 0; idx < lms.size(); ++idx) {
            if (lms[idx] && !lms[idx]->will_be_erased()) {
                lm_ids[idx] = static_cast<int32_t>(lms[idx]->id_);
            }
        }
        const auto parent = keyfrm.graph_node_->get_spanning_parent();
        std::vector<uint32_t> children;
        for (const auto& child : keyfrm.graph_node_->get_spanning_children()) {
            children.push_back(child->id_);
        }
        std::vector<uint32_t> loops;
        for (const auto& loop : keyfrm.graph_node_->get_loop_edges()) {
            loops.push_back(loop->id_);
        }
        int rc = sqlite3_bind_int64(stmt, 1, keyfrm.id_);
        rc = rc == SQLITE_OK ? bind_blob_or_null(stmt, 2, lm_ids.data(), lm_ids.size() * 4) : rc;
        // The cast keeps the expression signed. Mixed with an unsigned 32-bit id, -1 would turn
        // into 4294967295, which from_db would not take for a missing parent.
        rc = rc == SQLITE_OK ? sqlite3_bind_int64(stmt, 3, parent ? static_cast<int64_t>(parent->id_) : -1) : rc;
        rc = rc == SQLITE_OK ? sqlite3_bind_int64(stmt, 4, static_cast<int64_t>(children.size())) : rc;
        rc = rc == SQLITE_OK ? bind_blob_or_null(stmt, 5, children.data(), children.size() * 4) : rc;
        rc = rc == SQLITE_OK ? sqlite3_bind_int64(stmt, 6, static_cast<int64_t>(loops.size())) : rc;
        rc = rc == SQLITE_OK ? bind_blob_or_null(stmt, 7, loops.data(), loops.size() * 4) : rc;
        if (rc != SQLITE_OK) {
            spdlog::error("SQLite error (bind): {}", sqlite3_errmsg(conn));
            return false;
        }
        return true;
    };
    // Each table is committed by its own save_rows call, and the first failure keeps the later
    // tables from being written.
    return save_rows(db, "keyframes", keyframe_columns, keyframes_, bind_keyframe) &&
           save_rows(db, "landmarks", landmark_columns, landmarks_, bind_landmark) &&
           save_rows(db, "associations", association_columns, keyframes_, bind_association);
}

bool map_database::from_db(sqlite3* db, camera_database* cam_db, orb_params_database* orb_params_db,
                           bowvoc::Vocabulary* bow_vocab) {
    // Held for the whole read, including connect_landmarks and finish_loading, so the collision
    // checks below still hold when the new objects are inserted.
    std::lock_guard<std::mutex> lock(mtx_containers_);
    // Both counters are read once, so that each id and each reference to it is shifted by the same
    // amount. With the keyframe counter at 50, stored keyframe 3 becomes 53, and so does a parent
    // reference to 3.
    const unsigned int next_keyfrm_id = keyframe_next_id_;
    const unsigned int next_lm_id = landmark_next_id_;

    // Every row is read and checked before anything joins the map.
    keyframes_t keyfrms;
    landmarks_t lms;
    std::vector<association_row> associations;
    // The order of the tables matters: landmark rows are checked against the keyframes already
    // read, and association rows need the keyframes and their keypoint counts. After a failed read
    // the && skips the remaining tables.
    const bool read = read_rows(db, "keyframes",
                                [&](sqlite3_stmt* stmt) {
                                    auto keyfrm = keyframe::from_stmt(stmt, cam_db, orb_params_db, bow_vocab,
                                                                      next_keyfrm_id);
                                    check_keyframe(*keyfrm);
                                    // insert() further down keeps an existing entry on an equal
                                    // key. Without this check the map would hold the old keyframe
                                    // while the loaded landmarks point to the new one.
                                    if (keyframes_.count(keyfrm->id_)) {
                                        refuse("keyframe " + std::to_string(keyfrm->id_) +
                                               " would replace a keyframe of the map");
                                    }
                                    keyfrms[keyfrm->id_] = keyfrm;
                                }) &&
                      read_rows(db, "landmarks",
                                [&](sqlite3_stmt* stmt) {
                                    // Tested ahead of landmark::from_stmt, whose lookup would
                                    // throw std::out_of_range where this function reports bad data
                                    // as std::runtime_error.
                                    if (!keyfrms.count(id_column(stmt, 3, "landmarks", "ref_keyfrm") +
                                                       next_keyfrm_id)) {
                                        refuse("landmarks: column \"ref_keyfrm\" names a keyframe the file does "
                                               "not hold");
                                    }
                                    auto lm = landmark::from_stmt(stmt, keyfrms, next_lm_id, next_keyfrm_id);
                                    if (!lm->get_pos_in_world().allFinite()) {
                                        refuse("landmark " + std::to_string(lm->id_) + ": \"pos_w\" is not finite");
                                    }
                                    // The same collision rule as for keyframes, applied to the
                                    // shifted landmark id.
                                    if (landmarks_.count(lm->id_)) {
                                        refuse("landmark " + std::to_string(lm->id_) +
                                               " would replace a landmark of the map");
                                    }
                                    lms[lm->id_] = lm;
                                }) &&
                      read_rows(db, "associations", [&](sqlite3_stmt* stmt) {
                          association_row row;
                          row.keyfrm_id = id_column(stmt, 0, "associations", "id") + next_keyfrm_id;
                          const auto keyfrm = keyfrms.find(row.keyfrm_id);
                          if (keyfrm == keyfrms.end()) {
                              refuse("associations: a row names a keyframe the file does not hold");
                          }
                          // Starts with -1 for every keypoint, so a shorter blob leaves the rest
                          // unlinked: with 5 keypoints and 12 bytes, the first three slots are
                          // filled and two stay -1. The size test below has to come before the
                          // copy, since the vector is not enlarged.
                          row.lm_ids.assign(keyfrm->second->observation_.num_keypoints_, -1);
                          const auto lm_bytes = static_cast<size_t>(sqlite3_column_bytes(stmt, 1));
                          if (lm_bytes % 4 != 0 || lm_bytes > 4 * row.lm_ids.size()) {
                              refuse("associations: column \"lm_ids\" holds " + std::to_string(lm_bytes) +
                                     " bytes for " + std::to_string(row.lm_ids.size()) + " keypoints");
                          }
                          if (lm_bytes != 0) {
                              std::memcpy(row.lm_ids.data(), sqlite3_column_blob(stmt, 1), lm_bytes);
                          }
                          row.parent = sqlite3_column_int64(stmt, 2);
                          row.children = id_blob(stmt, 3, 4, "spanning_children");
                          row.loop_edges = id_blob(stmt, 5, 6, "loop_edges");
                          // Takes an id as stored and shifts it for the lookup. The range is
                          // tested before the cast, which would otherwise cut 4294967296 down to 0
                          // and find the wrong keyframe.
                          const auto known = [&](int64_t id) {
                              return id >= 0 && id <= 0xffffffffLL &&
                                     keyfrms.count(static_cast<unsigned int>(id) + next_keyfrm_id);
                          };
                          bool refers = row.parent == -1 || known(row.parent);
                          for (const uint32_t id : row.children) {
                              refers = refers && known(id);
                          }
                          for (const uint32_t id : row.loop_edges) {
                              refers = refers && known(id);
                          }
                          if (!refers) {
                              refuse("associations: keyframe " + std::to_string(row.keyfrm_id) +
                                     " names a keyframe the file does not hold");
                          }
                          associations.push_back(std::move(row));
                      });
    if (!read) {
        return false;
    }
    // A spanning parent chain must end in a root.
    std::map<unsigned int, unsigned int> parents;
    for (const auto& row : associations) {
        // Keyframes without a parent get no entry, so a chain ends at the first id that is missing
        // from `parents`.
        if (row.parent != -1) {
            parents[row.keyfrm_id] = static_cast<unsigned int>(row.parent) + next_keyfrm_id;
        }
    }
    for (const auto& entry : parents) {
        unsigned int id = entry.first;
        // A chain without repetition takes at most parents.size() steps, so needing more proves a
        // cycle. If 5 and 6 are each other's parent, the size is 2, steps 0 to 2 move on and step
        // 3 refuses.
        for (size_t steps = 0; parents.count(id); ++steps) {
            if (steps > parents.size()) {
                refuse("keyframe " + std::to_string(entry.first) + ": the spanning parents form a cycle");
            }
            id = parents[id];
        }
    }
    std::map<unsigned int, std::vector<unsigned int>> children;
    for (const auto& row : associations) {
        // Creates the entry even when the row lists no children. The ids are shifted here, like
        // the keys.
        auto& ids = children[row.keyfrm_id];
        for (const uint32_t id : row.children) {
            ids.push_back(id + next_keyfrm_id);
        }
    }
    // The last check before the map is changed; an exception up to this point leaves the database
    // untouched.
    validate_spanning_children(children);

    // From here on the map changes. The at() lookups below find their keyframes, because every
    // row's own id, parent, children and loop edges were matched against keyfrms above.
    last_inserted_keyframe_ = nullptr;
    local_landmarks_.clear();
    // The keys cannot clash with existing ones, as such rows were refused while reading.
    keyframes_.insert(keyfrms.begin(), keyfrms.end());
    landmarks_.insert(lms.begin(), lms.end());
    for (const auto& row : associations) {
        const auto& keyfrm = keyfrms.at(row.keyfrm_id);
        const auto& node = keyfrm->graph_node_;
        // All loaded keyframes exist by now, so an edge may name one whose own row comes later in
        // the table.
        node->set_spanning_parent(row.parent == -1
                                      ? nullptr
                                      : keyfrms.at(static_cast<unsigned int>(row.parent) + next_keyfrm_id));
        for (const uint32_t id : row.children) {
            node->add_spanning_child(keyfrms.at(id + next_keyfrm_id));
        }
        for (const uint32_t id : row.loop_edges) {
            node->add_loop_edge(keyfrms.at(id + next_keyfrm_id));
        }
        // The landmark ids in the row are still as stored, which is why the landmark counter is
        // passed along.
        connect_landmarks(keyfrm, row.lm_ids, lms, next_lm_id);
    }
    // Comes after the loop because covisibility and landmark geometry depend on the observations
    // of all loaded keyframes. It receives just the newly read objects, not the whole map.
    finish_loading(keyfrms, lms);
    return true;
}

} // namespace data
} // namespace vslam
