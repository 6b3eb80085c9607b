/*
 * Holds what the map keeps of one tracked frame. The id, timestamp, camera, ORB parameters,
 * observation and 2D markers are const and fixed at construction, while the pose, the bag of
 * words, the landmark slots and the erasure flags can change afterwards. A keyframe comes either
 * from a live frame or from a database row; from_stmt rebuilds the derived data and then goes
 * through make_keyframe. Landmarks and keyframes refer to each other by keypoint index, so the
 * order of the keypoints must stay as it was when the first landmark was linked.
 */
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>

#include "bow_vector.h"
#include "data/frame_observation.h"
#include "data/marker2d.h"
#include "graph/se3quat.h"

struct sqlite3;
struct sqlite3_stmt;

namespace bowvoc {
class Vocabulary;
}

namespace vslam {
namespace camera {
class base;
}
namespace feature {
class orb_params;
}

namespace data {

class frame;
class landmark;
class marker;
class graph_node;
class map_database;
class bow_database;
class camera_database;
class orb_params_database;

// A tracked frame kept in the map: its keypoints, bag of words, pose, landmarks, graph node and
// markers. Always held by shared pointer, made by make_keyframe or from_stmt.
class keyframe : public std::enable_shared_from_this<keyframe> {
    // The constructors are public, as std::make_shared needs, but ask for this private type, which
    // outside code cannot name. That steers construction to the static factories and so to a
    // shared owner, without which shared_from_this fails.
    struct make_key {};

public:
    keyframe(make_key, unsigned int id, const frame& frm);
    keyframe(make_key, unsigned int id, double timestamp, const Eigen::Matrix4d& pose_cw, camera::base* camera,
             const feature::orb_params* orb_params, const frame_observation& frm_obs,
             const bowvoc::BoWVector& bow_vec, const bowvoc::BoWFeatVector& bow_feat_vec);
    // Has to be defined where graph_node is a complete type, since destroying the unique_ptr
    // member deletes one and only a forward declaration is visible here.
    virtual ~keyframe();
    keyframe(const keyframe&) = delete;
    keyframe& operator=(const keyframe&) = delete;

    static std::shared_ptr<keyframe> make_keyframe(unsigned int id, const frame& frm);
    static std::shared_ptr<keyframe> make_keyframe(unsigned int id, double timestamp, const Eigen::Matrix4d& pose_cw,
                                                   camera::base* camera, const feature::orb_params* orb_params,
                                                   const frame_observation& frm_obs, const bowvoc::BoWVector& bow_vec,
                                                   const bowvoc::BoWFeatVector& bow_feat_vec);
    // One keyframe from a row of the table "keyframes"; a row that is cut or names an unknown camera
    // or ORB set throws std::runtime_error naming the column.
    static std::shared_ptr<keyframe> from_stmt(sqlite3_stmt* stmt, camera_database* cam_db,
                                               orb_params_database* orb_params_db, bowvoc::Vocabulary* vocab,
                                               unsigned int next_keyframe_id);

    nlohmann::json to_json() const;
    // Returns false after logging the SQLite message when a binding is refused; the statement may
    // then be partly bound.
    bool bind_to_stmt(sqlite3* db, sqlite3_stmt* stmt) const;

    // Pose
    void set_pose_cw(const Eigen::Matrix4d& pose_cw);
    void set_pose_cw(const graph::SE3Quat& pose_cw);
    Eigen::Matrix4d get_pose_cw() const;
    Eigen::Matrix4d get_pose_wc() const;
    Eigen::Vector3d get_trans_wc() const;
    Eigen::Matrix3d get_rot_cw() const;
    Eigen::Vector3d get_trans_cw() const;

    // Bag of words
    bool bow_is_available() const;
    void compute_bow(bowvoc::Vocabulary* vocab);

    // Landmarks
    void add_landmark(const std::shared_ptr<landmark>& lm, unsigned int idx);
    void erase_landmark_with_index(unsigned int idx);
    void erase_landmark(const std::shared_ptr<landmark>& lm);
    void update_landmarks();
    std::vector<std::shared_ptr<landmark>> get_landmarks() const;
    std::shared_ptr<landmark> get_landmark(unsigned int idx) const;
    unsigned int get_num_tracked_landmarks(unsigned int min_num_obs_thr) const;

    std::vector<unsigned int> get_keypoints_in_cell(float ref_x, float ref_y, float margin, int min_level = -1,
                                                    int max_level = -1) const;
    Eigen::Vector3d triangulate_stereo(unsigned int idx) const;
    // Median landmark depth in this camera, the lower middle for an even count.
    float compute_median_depth(bool abs = false) const;
    bool depth_is_available() const;

    // Markers
    void add_marker(const std::shared_ptr<marker>& mkr);
    std::vector<std::shared_ptr<marker>> get_markers() const;

    // Erasure
    void set_not_to_be_erased();
    void set_to_be_erased();
    void prepare_for_erasing(map_database* map_db, bow_database* bow_db);
    // Landmarks ask this when they choose a descriptor, and leave out the keyframes that answer
    // true.
    bool will_be_erased() const;

    const unsigned int id_;
    const double timestamp_;
    // A raw pointer that from_stmt takes from the camera database, so the camera has to outlive
    // the keyframe.
    camera::base* const camera_;
    const feature::orb_params* const orb_params_;
    // Being const, it can be read by landmarks from other threads without a keyframe lock.
    const frame_observation observation_;
    const std::unordered_map<unsigned int, marker2d> markers_2d_;
    bowvoc::BoWVector bow_vector_;
    bowvoc::BoWFeatVector bow_feature_vector_;
    std::unique_ptr<graph_node> graph_node_;

private:
    mutable std::mutex mtx_pose_;
    Eigen::Matrix4d pose_cw_;
    Eigen::Matrix4d pose_wc_;
    Eigen::Vector3d trans_wc_;

    mutable std::mutex mtx_observations_;
    // Slot i belongs to keypoint i. A null slot is a keypoint without a landmark, so code that
    // walks the slots has to test each one.
    std::vector<std::shared_ptr<landmark>> landmarks_;
    std::unordered_map<unsigned int, std::shared_ptr<marker>> markers_;

    std::atomic<bool> cannot_be_erased_{false};
    std::atomic<bool> will_be_erased_{false};

public:
    // The fixed-size Eigen matrices may need stricter alignment than plain operator new promised
    // before C++17.
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};

} // namespace data
} // namespace vslam
