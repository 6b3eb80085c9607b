// The SLAM front end: initialises or tracks every frame, refines it against the local map,
// relocalises after a loss, inserts keyframes for mapping and keeps the frame-to-frame
// rotation. Runs on the caller's thread.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "data/frame.h"
#include "data/id_less.h"
#include "module/async_request.h"
#include "module/f2f_tracker.h"
#include "module/frame_tracker.h"
#include "module/initializer.h"
#include "module/keyframe_inserter.h"
#include "module/relocalizer.h"
#include "optimize/pose_optimizer.h"

namespace bowvoc {
class Vocabulary;
}

namespace vslam {
class config;
class mapping_module;
class global_optimization_module;
namespace camera {
class base;
}
namespace data {
class bow_database;
class keyframe;
class landmark;
class map_database;
} // namespace data

enum class tracker_state_t : unsigned int { Initializing = 0, Tracking = 1, Lost = 2 };

// Relocalisation at a given pose, searching candidate keyframes in space or in a plane.
struct pose_request {
    bool search_in_plane = false;
    Eigen::Matrix4d pose_cw = Eigen::Matrix4d::Identity();
    Eigen::Vector3d plane_normal = Eigen::Vector3d::Zero();
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};

class tracking_module {
public:
    tracking_module(const std::shared_ptr<config>& cfg, camera::base* camera, data::map_database* map_db,
                    bowvoc::Vocabulary* bow_vocab, data::bow_database* bow_db);
    ~tracking_module();

    void set_mapping_module(mapping_module* mapper);
    void set_global_optimization_module(global_optimization_module* global_optimizer) {
        this->global_optimizer = global_optimizer;
    }

    // The world-from-camera pose, or null when the frame got no valid pose.
    std::shared_ptr<Eigen::Matrix4d> feed_frame(data::frame curr_frm, const cv::Mat& img,
                                                std::vector<cv::KeyPoint>& keypts);

    Eigen::Matrix3d get_f2f_rot_wc() const { return f2f_rot_wc; }
    Eigen::Matrix3d get_f2f_rot_cp() const { return f2f_rot_cp; }

    bool initialize();
    bool track(bool relocalization_is_needed);
    bool track_current_frame();
    bool relocalize_by_pose(const pose_request& request);
    void update_last_frame();
    void update_motion_model();
    // The next frame is tracked without the motion model.
    void forget_motion() { velocity_is_valid = false; }
    // Swaps landmarks merged away by mapping or loop closing in the last frame.
    void replace_landmarks_in_last_frm(
        landmark_map<std::shared_ptr<data::landmark>>& replaced_lms);

    // Local map
    void update_local_map();
    void search_local_landmarks();
    bool optimize_current_frame_with_local_map(unsigned int& num_tracked_lms, unsigned int& num_reliable_lms,
                                               unsigned int min_num_obs_thr);

    // Pause, reset and keyframe insertion
    bool pause_if_requested();
    void reset();
    std::future<void> async_stop_keyframe_insertion();
    std::future<void> async_start_keyframe_insertion();
    // A pause request: the returned future is ready once feed_frame has paused.
    std::shared_future<void> async_pause();
    bool is_paused();
    void resume();
    // Posts a relocalisation at a pose, served by the next tracking step.
    void request_relocalize_by_pose(const pose_request& request);
    bool keyframe_insertion_is_stopped();

    camera::base* camera;
    const double reloc_distance_threshold;
    const double reloc_angle_threshold;
    const bool enable_auto_relocalization;
    const bool use_robust_matcher_for_relocalization_request;
    const unsigned int max_num_local_keyfrms;
    tracker_state_t tracking_state = tracker_state_t::Initializing;
    data::frame current_frame;
    mapping_module* mapper = nullptr;
    global_optimization_module* global_optimizer = nullptr;
    data::map_database* map_db;
    bowvoc::Vocabulary* bow_vocab;
    data::bow_database* bow_db;
    module::initializer initializer;
    module::frame_tracker frame_tracker;
    module::relocalizer relocalizer;
    optimize::pose_optimizer pose_optimizer;
    module::keyframe_inserter keyframe_inserter;
    module::f2f_tracker f2f_tracker;
    bool f2f_rotation_needed = true;
    Eigen::Matrix3d f2f_rot_wc = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d f2f_rot_cp = Eigen::Matrix3d::Identity();
    std::vector<std::shared_ptr<data::landmark>> local_landmarks;
    data::frame last_frame;
    std::mutex last_frame_mutex;
    unsigned int last_reloc_frame_id = 0;
    double last_reloc_frame_timestamp = 0.0;
    Eigen::Matrix4d velocity = Eigen::Matrix4d::Identity();
    bool velocity_is_valid = false;
    Eigen::Matrix4d last_pose_from_ref_keyframe = Eigen::Matrix4d::Identity();
    std::mutex keyframe_insertion_mutex;
    bool keyframe_insertion_stopped = false;
    // Pause hand-shake; in effect: paused.
    module::async_request pause;
    std::mutex relocalize_request_mutex;
    bool relocalize_by_pose_requested = false;
    pose_request relocalize_request;

    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};

} // namespace vslam
