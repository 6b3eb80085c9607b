#include "tracking_module.h"

#include <chrono>
#include <thread>

#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "camera/base.h"
#include "config.h"
#include "data/bow_database.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "mapping_module.h"
#include "util/yaml_read.h"

namespace vslam {

namespace {

// A missing section reads as an empty one.
YAML::Node section(const std::shared_ptr<config>& cfg, const char* name) {
    const YAML::Node& root = cfg->yaml_node_;
    if (root.IsMap() && root[name]) {
        return root[name];
    }
    return YAML::Node(YAML::NodeType::Map);
}

// An empty frame for the members that hold one before the first frame; takes no frame id.
data::frame placeholder_frame(camera::base* cam) {
    data::frame frm(0.0, cam, nullptr, data::frame_observation{}, {});
    unsigned int expected = frm.id_ + 1;
    data::frame::next_id_.compare_exchange_strong(expected, frm.id_);
    return frm;
}

} // namespace

tracking_module::tracking_module(const std::shared_ptr<config>& cfg, camera::base* camera,
                                 data::map_database* map_db, bowvoc::Vocabulary* bow_vocab,
                                 data::bow_database* bow_db)
    : camera(camera),
      reloc_distance_threshold(util::yaml_read<double>(section(cfg, "Tracking"), "reloc_distance_threshold", 0.2)),
      reloc_angle_threshold(util::yaml_read<double>(section(cfg, "Tracking"), "reloc_angle_threshold", 0.45)),
      enable_auto_relocalization(
          util::yaml_read<bool>(section(cfg, "Tracking"), "enable_auto_relocalization", true)),
      use_robust_matcher_for_relocalization_request(util::yaml_read<bool>(
          section(cfg, "Tracking"), "use_robust_matcher_for_relocalization_request", false)),
      max_num_local_keyfrms(util::yaml_read<unsigned int>(section(cfg, "Tracking"), "max_num_local_keyfrms", 60)),
      current_frame(placeholder_frame(camera)),
      map_db(map_db),
      bow_vocab(bow_vocab),
      bow_db(bow_db),
      initializer(map_db, bow_db, section(cfg, "Initializer")),
      frame_tracker(camera, 10, initializer.get_use_fixed_seed()),
      relocalizer(section(cfg, "Relocalizer")),
      pose_optimizer(4, 10),
      keyframe_inserter(section(cfg, "KeyframeInserter")),
      f2f_tracker(section(cfg, "F2FTracker")),
      last_frame(placeholder_frame(camera)) {
    spdlog::debug("CONSTRUCT: tracking_module");
}

tracking_module::~tracking_module() {
    spdlog::debug("DESTRUCT: tracking_module");
}

void tracking_module::set_mapping_module(mapping_module* mapper) {
    this->mapper = mapper;
    keyframe_inserter.set_mapping_module(mapper);
}

std::shared_ptr<Eigen::Matrix4d> tracking_module::feed_frame(data::frame curr_frm, const cv::Mat& img,
                                                             std::vector<cv::KeyPoint>& keypts) {
    pause_if_requested();
    while (pause.in_effect()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    current_frame = curr_frm;
    const tracker_state_t start_state = tracking_state;
    bool ok;
    if (start_state == tracker_state_t::Initializing) {
        ok = initialize();
    }
    else {
        ok = track(start_state == tracker_state_t::Lost);
    }

    const double since_init = current_frame.timestamp_ - initializer.get_initial_frame_timestamp();
    f2f_rotation_needed = !(start_state == tracker_state_t::Tracking && ok && !mapper->is_paused() && 5.0 < since_init);
    f2f_tracker.run(current_frame, img, keypts, f2f_rotation_needed);
    f2f_rot_cp = f2f_tracker.get_rot_c_p();

    if (ok) {
        tracking_state = tracker_state_t::Tracking;
    }
    else if (start_state == tracker_state_t::Tracking) {
        tracking_state = tracker_state_t::Lost;
        spdlog::info("tracking lost: frame {}", current_frame.id_);
        const float init_retry_thr = 5.0f;
        if (!mapper->is_paused() && since_init < init_retry_thr) {
            spdlog::info("tracking lost within {} sec after initialization", init_retry_thr);
            reset();
            return nullptr;
        }
    }

    std::shared_ptr<Eigen::Matrix4d> pose_wc;
    if (current_frame.pose_is_valid_) {
        if (current_frame.ref_keyframe_) {
            last_pose_from_ref_keyframe = current_frame.get_pose_cw() * current_frame.ref_keyframe_->get_pose_wc();
        }
        pose_wc = std::make_shared<Eigen::Matrix4d>(current_frame.get_pose_wc());
    }
    {
        std::lock_guard<std::mutex> lock(last_frame_mutex);
        last_frame = current_frame;
    }
    return pose_wc;
}

bool tracking_module::initialize() {
    bool wrong_initialization = false;
    bool ok = false;
    {
        std::lock_guard<std::mutex> map_lock(data::map_database::mtx_database_);
        std::lock_guard<std::mutex> insertion_lock(keyframe_insertion_mutex);
        initializer.initialize(camera->setup_type_, bow_vocab, current_frame);
        const int state = initializer.get_state();
        if (state == static_cast<int>(module::initializer_state_t::Wrong)) {
            wrong_initialization = true;
        }
        else if (state == static_cast<int>(module::initializer_state_t::Succeeded)) {
            for (const auto& keyfrm : current_frame.ref_keyframe_->graph_node_->get_keyframes_from_root()) {
                mapper->queue_keyframe(keyfrm);
            }
            ok = true;
        }
    }
    // The reset waits for the other modules, which may be waiting for the map lock.
    if (wrong_initialization) {
        reset();
    }
    return ok;
}

bool tracking_module::track(const bool relocalization_is_needed) {
    std::lock_guard<std::mutex> map_lock(data::map_database::mtx_database_);
    std::lock_guard<std::mutex> last_frame_lock(last_frame_mutex);
    std::lock_guard<std::mutex> insertion_lock(keyframe_insertion_mutex);

    update_last_frame();
    current_frame.ref_keyframe_ = last_frame.ref_keyframe_;

    bool by_pose_requested;
    pose_request request;
    {
        std::lock_guard<std::mutex> lock(relocalize_request_mutex);
        by_pose_requested = relocalize_by_pose_requested;
        request = relocalize_request;
    }
    bool ok;
    if (by_pose_requested) {
        ok = relocalize_by_pose(request);
    }
    else if (!relocalization_is_needed) {
        ok = track_current_frame();
    }
    else if (enable_auto_relocalization) {
        if (!current_frame.bow_is_available()) {
            current_frame.compute_bow(bow_vocab);
        }
        ok = relocalizer.relocalize(bow_db, current_frame);
        if (ok) {
            last_reloc_frame_id = current_frame.id_;
            last_reloc_frame_timestamp = current_frame.timestamp_;
        }
    }
    else {
        ok = false;
    }

    const unsigned int min_num_obs_thr = 3 <= map_db->get_num_keyframes() ? 3 : 2;
    unsigned int num_tracked_lms = 0;
    unsigned int num_reliable_lms = 0;
    if (ok) {
        update_local_map();
        ok = optimize_current_frame_with_local_map(num_tracked_lms, num_reliable_lms, min_num_obs_thr);
    }
    if (ok) {
        update_motion_model();
        if (!keyframe_insertion_stopped && last_reloc_frame_timestamp + 1.0 <= current_frame.timestamp_ &&
            keyframe_inserter.new_keyframe_is_needed(map_db, current_frame, num_tracked_lms, num_reliable_lms,
                                                     current_frame.ref_keyframe_, min_num_obs_thr)) {
            const auto keyfrm = keyframe_inserter.insert_new_keyframe(map_db, current_frame);
            if (keyfrm) {
                current_frame.ref_keyframe_ = keyfrm;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(map_db->mtx_containers_);
        map_db->frame_statistics_.update_frame_statistics(current_frame, !ok);
    }
    return ok;
}

bool tracking_module::track_current_frame() {
    if (velocity_is_valid && last_reloc_frame_id + 2 < current_frame.id_) {
        if (frame_tracker.motion_based_track(current_frame, last_frame, velocity)) {
            return true;
        }
    }
    if (!current_frame.bow_is_available()) {
        current_frame.compute_bow(bow_vocab);
    }
    if (frame_tracker.bow_match_based_track(current_frame, last_frame, current_frame.ref_keyframe_)) {
        return true;
    }
    return frame_tracker.robust_match_based_track(current_frame, last_frame, current_frame.ref_keyframe_);
}

bool tracking_module::relocalize_by_pose(const pose_request& request) {
    current_frame.set_pose_cw(request.pose_cw);
    if (!current_frame.bow_is_available()) {
        current_frame.compute_bow(bow_vocab);
    }
    const auto candidates =
        request.search_in_plane
            ? map_db->get_close_keyframes_2d(request.pose_cw, request.plane_normal, reloc_distance_threshold,
                                             reloc_angle_threshold)
            : map_db->get_close_keyframes(request.pose_cw, reloc_distance_threshold, reloc_angle_threshold);
    bool ok = false;
    if (candidates.empty()) {
        current_frame.pose_is_valid_ = false;
    }
    else {
        for (const auto& candidate : candidates) {
            spdlog::debug("relocalize_by_pose: candidate = {}", candidate->id_);
        }
        ok = relocalizer.reloc_by_candidates(current_frame, candidates, use_robust_matcher_for_relocalization_request);
        if (ok) {
            last_reloc_frame_id = current_frame.id_;
            last_reloc_frame_timestamp = current_frame.timestamp_;
        }
    }
    std::lock_guard<std::mutex> lock(relocalize_request_mutex);
    relocalize_by_pose_requested = false;
    return ok;
}

void tracking_module::request_relocalize_by_pose(const pose_request& request) {
    std::lock_guard<std::mutex> lock(relocalize_request_mutex);
    relocalize_by_pose_requested = true;
    relocalize_request = request;
}

void tracking_module::update_last_frame() {
    if (last_frame.ref_keyframe_) {
        last_frame.set_pose_cw(last_pose_from_ref_keyframe * last_frame.ref_keyframe_->get_pose_cw());
    }
}

void tracking_module::update_motion_model() {
    if (last_frame.pose_is_valid_) {
        Eigen::Matrix4d last_frm_cam_pose_wc = Eigen::Matrix4d::Identity();
        last_frm_cam_pose_wc.block<3, 3>(0, 0) = last_frame.get_rot_wc();
        last_frm_cam_pose_wc.block<3, 1>(0, 3) = last_frame.get_trans_wc();
        velocity = current_frame.get_pose_cw() * last_frm_cam_pose_wc;
        velocity_is_valid = true;
    }
    else {
        velocity_is_valid = false;
        velocity = Eigen::Matrix4d::Identity();
    }
}

void tracking_module::replace_landmarks_in_last_frm(
    landmark_map<std::shared_ptr<data::landmark>>& replaced_lms) {
    std::lock_guard<std::mutex> lock(last_frame_mutex);
    for (unsigned int idx = 0; idx < last_frame.observation_.num_keypoints_; ++idx) {
        const auto lm = last_frame.get_landmark(idx);
        if (!lm) {
            continue;
        }
        const auto found = replaced_lms.find(lm);
        if (found == replaced_lms.end()) {
            continue;
        }
        const auto& replacement = found->second;
        if (last_frame.has_landmark(replacement)) {
            last_frame.erase_landmark(replacement);
        }
        last_frame.add_landmark(replacement, idx);
    }
}

} // namespace vslam
