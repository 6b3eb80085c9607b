// The keyframe's stored forms: the JSON record and the row of the table "keyframes".
#include <cstring>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "camera/base.h"
#include "data/bow_vocabulary_util.h"
#include "data/camera_database.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/keypoint_grid.h"
#include "data/landmark.h"
#include "data/map_json_converters.h"
#include "data/orb_params_database.h"
#include "data/sqlite_blob.h"
#include "feature/orb_params.h"

namespace vslam {
namespace data {

namespace {

// Five 4-byte floats and two 4-byte integers, 20 + 8 bytes. Both converters step by it and
// from_stmt derives the expected blob size from it, so a change of the record has to reach all
// three and leaves rows already stored unreadable.
constexpr size_t keypoint_record_size = 28;

// Packs the fields one by one instead of copying cv::KeyPoint whole, so the record does not depend
// on that struct's layout. Numbers keep the byte order of the machine. Keypoint 2 starts at byte
// 56.
std::vector<unsigned char> keypoints_to_bytes(const std::vector<cv::KeyPoint>& keypts) {
    std::vector<unsigned char> bytes(keypts.size() * keypoint_record_size);
    unsigned char* out = bytes.data();
    for (const auto& keypt : keypts) {
        const float floats[5] = {keypt.pt.x, keypt.pt.y, keypt.size, keypt.angle, keypt.response};
        const int32_t ints[2] = {keypt.octave, keypt.class_id};
        std::memcpy(out, floats, sizeof(floats));
        std::memcpy(out + sizeof(floats), ints, sizeof(ints));
        out += keypoint_record_size;
    }
    return bytes;
}

// The inverse of keypoints_to_bytes, with the same field order. It checks no size itself: the
// caller has to provide num_keypts * 28 bytes. For a count of zero the data pointer is not read.
std::vector<cv::KeyPoint> keypoints_from_bytes(const void* data, unsigned int num_keypts) {
    std::vector<cv::KeyPoint> keypts(num_keypts);
    const auto* in = static_cast<const unsigned char*>(data);
    for (auto& keypt : keypts) {
        float floats[5];
        int32_t ints[2];
        std::memcpy(floats, in, sizeof(floats));
        std::memcpy(ints, in + sizeof(floats), sizeof(ints));
        keypt = cv::KeyPoint(floats[0], floats[1], floats[2], floats[3], floats[4], ints[0], ints[1]);
        in += keypoint_record_size;
    }
    return keypts;
}

template <typename Set>
nlohmann::json ids_of(const Set& keyfrms) {
    // Starts from an explicit array, because a default json value is null and an empty set would
    // then be written as null instead of [].
    auto ids = nlohmann::json::array();
    for (const auto& keyfrm : keyfrms) {
        ids.push_back(static_cast<int>(keyfrm->id_));
    }
    return ids;
}

} // namespace

// The landmark ids keep one entry per slot, so their position still tells the keypoint: three
// slots with landmark 7 in the middle give [-1, 7, -1].
nlohmann::json keyframe::to_json() const {
    std::vector<int> landmark_ids(landmarks_.size(), -1);
    for (size_t idx = 0; idx < landmarks_.size(); ++idx) {
        const auto& lm = landmarks_[idx];
        // A landmark marked for erasure is written like an empty slot, so the record does not
        // refer to an id that is about to leave the map.
        if (lm && !lm->will_be_erased()) {
            landmark_ids[idx] = static_cast<int>(lm->id_);
        }
    }
    // Without a parent the record holds the largest unsigned int, which therefore cannot double as
    // a real keyframe id.
    const auto parent = graph_node_->get_spanning_parent();
    return {{"ts", timestamp_},
            {"cam", camera_->name_},
            {"orb_params", orb_params_->name_},
            {"rot_cw", convert_rotation_to_json(pose_cw_.block<3, 3>(0, 0))},
            {"trans_cw", convert_translation_to_json(pose_cw_.block<3, 1>(0, 3))},
            {"n_keypts", observation_.num_keypoints_},
            {"undist_keypts", convert_keypoints_to_json(observation_.undistorted_keypoints_)},
            {"x_rights", observation_.stereo_x_right_},
            {"depths", observation_.depths_},
            {"descs", convert_descriptors_to_json(observation_.descriptors_)},
            {"lm_ids", landmark_ids},
            {"span_parent", parent ? parent->id_ : std::numeric_limits<unsigned int>::max()},
            {"span_children", ids_of(graph_node_->get_spanning_children())},
            {"loop_edges", ids_of(graph_node_->get_loop_edges())}};
}

// SQLite counts parameters from 1 but result columns from 0, so parameter n here is column n - 1
// in from_stmt: the timestamp is bound as 3 and read as 2. Parameter 2 is not bound here, and
// from_stmt does not read column 1. A new field has to be added to both methods.
bool keyframe::bind_to_stmt(sqlite3* db, sqlite3_stmt* stmt) const {
    Eigen::Matrix4d pose_cw;
    {
        // Takes a copy, so the lock is released before the slower conversions and SQLite calls,
        // and the stored matrix cannot mix two poses.
        std::lock_guard<std::mutex> lock(mtx_pose_);
        pose_cw = pose_cw_;
    }
    const auto keypt_bytes = keypoints_to_bytes(observation_.undistorted_keypoints_);
    const auto& x_rights = observation_.stereo_x_right_;
    const auto& depths = observation_.depths_;
    // The blob is written as one run of bytes. A matrix that is a view into a wider one has gaps
    // between its rows, and clone packs them together.
    const cv::Mat descs = observation_.descriptors_.isContinuous() ? observation_.descriptors_
                                                                    : observation_.descriptors_.clone();
    const std::string& cam_name = camera_->name_;
    const std::string& orb_name = orb_params_->name_;

    int rc = sqlite3_bind_int64(stmt, 1, id_);
    // Once a binding fails, the later ones are skipped and rc keeps the first error, so one test
    // at the end is enough.
    rc = rc == SQLITE_OK ? sqlite3_bind_double(stmt, 3, timestamp_) : rc;
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The locals bound below, such
    // as the pose, are gone by the time the caller steps the statement.
    rc = rc == SQLITE_OK ? sqlite3_bind_blob(stmt, 4, cam_name.data(), static_cast<int>(cam_name.size()),
                                             SQLITE_TRANSIENT)
                         : rc;
    rc = rc == SQLITE_OK ? sqlite3_bind_blob(stmt, 5, orb_name.data(), static_cast<int>(orb_name.size()),
                                             SQLITE_TRANSIENT)
                         : rc;
    // Sixteen doubles in Eigen's default column-major order, 128 bytes, with the translation in
    // elements 12 to 14. from_stmt copies them back in the same order.
    rc = rc == SQLITE_OK ? sqlite3_bind_blob(stmt, 6, pose_cw.data(), sizeof(double) * 16, SQLITE_TRANSIENT) : rc;
    rc = rc == SQLITE_OK ? sqlite3_bind_int64(stmt, 7, observation_.num_keypoints_) : rc;
    rc = rc == SQLITE_OK ? bind_blob_or_null(stmt, 8, keypt_bytes.data(), keypt_bytes.size()) : rc;
    rc = rc == SQLITE_OK ? bind_blob_or_null(stmt, 9, x_rights.data(), x_rights.size() * sizeof(float)) : rc;
    rc = rc == SQLITE_OK ? bind_blob_or_null(stmt, 10, depths.data(), depths.size() * sizeof(float)) : rc;
    rc = rc == SQLITE_OK ? bind_blob_or_null(stmt, 11, descs.data, descs.total() * descs.elemSize()) : rc;
    if (rc != SQLITE_OK) {
        spdlog::error("SQLite error (bind): {}", sqlite3_errmsg(db));
        return false;
    }
    return true;
}

// Resolves the names first, then checks each blob against the keypoint count before copying from
// it. Bearings, grid and bag of words are not stored but computed again, so they follow the camera
// and vocabulary given here. Landmarks and graph links are not restored by this method.
std::shared_ptr<keyframe> keyframe::from_stmt(sqlite3_stmt* stmt, camera_database* cam_db,
                                              orb_params_database* orb_params_db, bowvoc::Vocabulary* vocab,
                                              unsigned int next_keyframe_id) {
    constexpr const char* table = "keyframes";
    // Shifts the stored ids past those already in use: a stored id 3 with next_keyframe_id 100
    // becomes 103. References to keyframes stored elsewhere need the same shift.
    const unsigned int id = id_column(stmt, 0, table, "id") + next_keyframe_id;
    const double timestamp = sqlite3_column_double(stmt, 2);
    const std::string cam_name = blob_string(stmt, 3);
    camera::base* camera = cam_db->get_camera(cam_name);
    if (!camera) {
        throw std::runtime_error(std::string(table) + ": column \"cam\" names an unknown camera: " + cam_name);
    }
    const std::string orb_name = blob_string(stmt, 4);
    const feature::orb_params* orb_params = orb_params_db->get_orb_params(orb_name);
    if (!orb_params) {
        throw std::runtime_error(std::string(table) + ": column \"orb_params\" names an unknown ORB set: " +
                                 orb_name);
    }
    Eigen::Matrix4d pose_cw;
    std::memcpy(pose_cw.data(), checked_blob(stmt, 5, sizeof(double) * 16, table, "pose_cw"), sizeof(double) * 16);
    const auto num_keypts = static_cast<unsigned int>(sqlite3_column_int64(stmt, 6));
    // The product is taken in 64 bits so that a damaged count cannot wrap to a small size: 28 *
    // 153391690 would come out as 24 in 32 bits.
    const void* keypt_bytes =
        checked_blob(stmt, 7, uint64_t{keypoint_record_size} * num_keypts, table, "undist_keypts");

    std::vector<float> x_rights;
    std::vector<float> depths;
    // For a monocular camera both vectors stay empty, which is how triangulate_stereo and
    // landmark::observation_weight recognise that there is no stereo data.
    if (camera->setup_type_ != camera::setup_type_t::Monocular) {
        const uint64_t floats_size = uint64_t{sizeof(float)} * num_keypts;
        const void* x_right_bytes = checked_blob(stmt, 8, floats_size, table, "x_rights");
        const void* depth_bytes = checked_blob(stmt, 9, floats_size, table, "depths");
        x_rights.assign(num_keypts, 0.0f);
        depths.assign(num_keypts, 0.0f);
        // memcpy must not be given null pointers even for zero bytes, and an empty vector or blob
        // may well have one.
        if (num_keypts != 0) {
            std::memcpy(x_rights.data(), x_right_bytes, floats_size);
            std::memcpy(depths.data(), depth_bytes, floats_size);
        }
    }
    const void* desc_bytes = checked_blob(stmt, 10, uint64_t{32} * num_keypts, table, "descs");

    const auto undist_keypts = keypoints_from_bytes(keypt_bytes, num_keypts);
    // A newly allocated matrix is continuous, so a single copy fills all rows. Each row is one
    // 32-byte descriptor, the length that the landmark's Hamming distance reads.
    cv::Mat descriptors(static_cast<int>(num_keypts), 32, CV_8U);
    if (num_keypts != 0) {
        std::memcpy(descriptors.data, desc_bytes, size_t{32} * num_keypts);
    }
    camera::bearings_t bearings;
    camera->convert_keypoints_to_bearings(undist_keypts, bearings);
    keypoint_grid_t grid;
    assign_keypoints_to_grid(camera, undist_keypts, grid);
    // Filled by position, so the order of the values has to follow that of frame_observation.
    const frame_observation frm_obs{num_keypts, descriptors, undist_keypts, bearings, x_rights, depths, grid};

    bowvoc::BoWVector bow_vec;
    bowvoc::BoWFeatVector bow_feat_vec;
    bow_vocabulary_util::compute_bow(vocab, descriptors, bow_vec, bow_feat_vec);
    return make_keyframe(id, timestamp, pose_cw, camera, orb_params, frm_obs, bow_vec, bow_feat_vec);
}

} // namespace data
} // namespace vslam
