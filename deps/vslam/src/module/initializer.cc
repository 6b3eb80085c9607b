/*
 * Builds the first map, from two views for a monocular camera or from one frame with depths for
 * stereo and RGBD. The monocular path spans several calls: the first stores a reference frame, and
 * later ones match against it until the two-view geometry succeeds. state_ links these calls and
 * also carries the outcome, since initialize ignores what the map-building methods return and
 * reads state_ instead. Both paths put the world origin at the first camera and fill the map
 * database with keyframes and landmarks. Monocular maps are also bundle adjusted, and rescaled
 * when no marker is common to both views.
 */
#include "module/initializer.h"

#include <cmath>
#include <mutex>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "data/marker.h"
#include "data/marker2d.h"
#include "initialize/bearing_vector.h"
#include "initialize/homography_fundamental.h"
#include "match/area.h"
#include "marker_model/base.h"
#include "optimize/global_bundle_adjuster.h"
#include "util/yaml_read.h"

namespace vslam {
namespace module {

// min_num_triangulated_ serves three places: the two-view solver, the count of valid depths for
// stereo and RGBD, and the tracked-landmark test after a monocular bundle adjustment. Changing it
// moves all three.
initializer::initializer(data::map_database* map_db, data::bow_database* bow_db, const YAML::Node& yaml_node)
    : map_db_(map_db), bow_db_(bow_db),
      num_ransac_iters_(util::yaml_read<unsigned int>(yaml_node, "num_ransac_iterations", 100)),
      min_num_valid_pts_(util::yaml_read<unsigned int>(yaml_node, "min_num_valid_pts", 50)),
      min_num_triangulated_(util::yaml_read<unsigned int>(yaml_node, "min_num_triangulated_pts", 50)),
      parallax_deg_thr_(util::yaml_read<float>(yaml_node, "parallax_deg_threshold", 1.0f)),
      reproj_err_thr_(util::yaml_read<float>(yaml_node, "reprojection_error_threshold", 4.0f)),
      num_ba_iters_(util::yaml_read<unsigned int>(yaml_node, "num_ba_iterations", 20)),
      scaling_factor_(util::yaml_read<float>(yaml_node, "scaling_factor", 1.0f)),
      use_fixed_seed_(util::yaml_read<bool>(yaml_node, "use_fixed_seed", false)) {
    spdlog::debug("CONSTRUCT: module::initializer");
}

initializer::~initializer() {
    spdlog::debug("DESTRUCT: module::initializer");
}

// NotReady makes the next monocular frame the new reference. The stored frame and matches may stay
// behind, because create_initializer overwrites them before they are used again.
void initializer::reset() {
    initializer_.reset();
    state_ = initializer_state_t::NotReady;
    init_frm_id_ = 0;
    init_frm_stamp_ = 0.0;
}

bool initializer::initialize(camera::setup_type_t setup_type, bowvoc::Vocabulary* vocab, data::frame& curr_frm) {
    switch (setup_type) {
        case camera::setup_type_t::Monocular: {
            // The first frame only becomes the reference, so a monocular map takes at least two
            // calls.
            if (state_ == initializer_state_t::NotReady) {
                create_initializer(curr_frm);
                return false;
            }
            // Two kinds of failure end here. Too few matches has already reset the state, so the
            // next call picks a new reference; failed geometry keeps the reference, and the next
            // frame is tried against it.
            if (!try_initialize_for_monocular(curr_frm)) {
                return false;
            }
            create_map_for_monocular(vocab, curr_frm);
            break;
        }
        case camera::setup_type_t::Stereo:
        case camera::setup_type_t::RGBD: {
            state_ = initializer_state_t::Initializing;
            unsigned int num_valid_depths = 0;
            // Only positive depths count as measured. With the default minimum of 50, a frame with
            // 49 of them returns false and one with 50 builds the map. This branch does not read
            // state_, so each frame is judged afresh.
            for (const float depth : curr_frm.observation_.depths_) {
                num_valid_depths += depth > 0.0f ? 1 : 0;
            }
            if (num_valid_depths < min_num_triangulated_) {
                return false;
            }
            create_map_for_stereo(vocab, curr_frm);
            break;
        }
        default:
            throw std::runtime_error("Undefined camera setup");
    }
    // Building a monocular map can also end in Wrong, which returns false and leaves the recorded
    // frame id and timestamp alone.
    if (state_ == initializer_state_t::Succeeded) {
        init_frm_id_ = curr_frm.id_;
        init_frm_stamp_ = curr_frm.timestamp_;
        return true;
    }
    return false;
}

void initializer::create_initializer(data::frame& curr_frm) {
    // A copy is kept because the reference must outlive the caller's frame: later calls match
    // against it, and it finally becomes the first keyframe.
    init_frm_ = std::make_unique<data::frame>(curr_frm);
    const auto& keypts = init_frm_->observation_.undistorted_keypoints_;
    prev_matched_coords_.resize(keypts.size());
    for (std::size_t i = 0; i < keypts.size(); ++i) {
        prev_matched_coords_[i] = keypts[i].pt;
    }
    // -1 means no match; the map building skips negative entries.
    for (auto& m : init_matches_) {
        m = -1;
    }
    initializer_.reset();
    // Fisheye and equirectangular views can be too wide for one image plane, so their geometry is
    // solved on bearing vectors. A model not listed leaves initializer_ null, which
    // try_initialize_for_monocular checks for.
    switch (init_frm_->camera_->model_type_) {
        case camera::model_type_t::Perspective:
        case camera::model_type_t::RadialDivision:
            initializer_ = std::make_unique<initialize::perspective>(*init_frm_, num_ransac_iters_, min_num_triangulated_,
                                                                     min_num_valid_pts_, parallax_deg_thr_,
                                                                     reproj_err_thr_, use_fixed_seed_);
            break;
        case camera::model_type_t::Fisheye:
        case camera::model_type_t::Equirectangular:
            initializer_ = std::make_unique<initialize::bearing_vector>(
                *init_frm_, num_ransac_iters_, min_num_triangulated_, min_num_valid_pts_, parallax_deg_thr_,
                reproj_err_thr_, use_fixed_seed_);
            break;
    }
    state_ = initializer_state_t::Initializing;
}

// Matches the frame against the reference and, given enough matches, runs the two-view solver. On
// success initializer_ holds the rotation, translation and points that create_map_for_monocular
// reads, so that method must come next.
bool initializer::try_initialize_for_monocular(data::frame& curr_frm) {
    const match::area matcher(0.9f, true);
    const unsigned int num_matches
        = matcher.match_in_consistent_area(*init_frm_, curr_frm, prev_matched_coords_, init_matches_, 100);
    if (num_matches < min_num_valid_pts_) {
        reset();
        return false;
    }
    spdlog::debug("try to initialize with the initial frame and the current frame: frame {} - frame {}",
                  init_frm_->id_, curr_frm.id_);
    return initializer_ && initializer_->initialize(curr_frm, init_matches_);
}

bool initializer::create_map_for_monocular(bowvoc::Vocabulary* vocab, data::frame& curr_frm) {
    // These are copies, since initializer_ is destroyed further down, before the points are turned
    // into landmarks.
    const auto init_triangulated_pts = initializer_->get_triangulated_pts();
    const auto is_triangulated = initializer_->get_triangulated_flags();
    // Matches the solver could not triangulate are dropped here, so the landmark loop needs only
    // the sign test. For example, if keypoint 5 matched 8 but its flag is false, entry 5 becomes
    // -1 and yields no landmark.
    for (std::size_t i = 0; i < init_matches_.size(); ++i) {
        if (init_matches_[i] >= 0 && !is_triangulated.at(i)) {
            init_matches_[i] = -1;
        }
    }
    // The reference camera defines the world frame. Both poses are set before the keyframes are
    // made from the frames.
    init_frm_->set_pose_cw(Eigen::Matrix4d::Identity());
    Eigen::Matrix4d cam_pose_cw = Eigen::Matrix4d::Identity();
    cam_pose_cw.block<3, 3>(0, 0) = initializer_->get_rotation_ref_to_cur();
    cam_pose_cw.block<3, 1>(0, 3) = initializer_->get_translation_ref_to_cur();
    curr_frm.set_pose_cw(cam_pose_cw);
    initializer_.reset();

    auto init_keyfrm = data::keyframe::make_keyframe(map_db_->keyframe_next_id_++, *init_frm_);
    auto curr_keyfrm = data::keyframe::make_keyframe(map_db_->keyframe_next_id_++, curr_frm);
    // The reference keyframe is the root of the spanning tree and the parent of the current one;
    // both must name it as their root.
    curr_keyfrm->graph_node_->set_spanning_parent(init_keyfrm);
    init_keyfrm->graph_node_->add_spanning_child(curr_keyfrm);
    init_keyfrm->graph_node_->set_spanning_root(init_keyfrm);
    curr_keyfrm->graph_node_->set_spanning_root(init_keyfrm);
    map_db_->add_spanning_root(init_keyfrm);
    init_keyfrm->compute_bow(vocab);
    curr_keyfrm->compute_bow(vocab);
    map_db_->add_keyframe(init_keyfrm);
    map_db_->add_keyframe(curr_keyfrm);
    init_frm_->ref_keyframe_ = init_keyfrm;
    curr_frm.ref_keyframe_ = curr_keyfrm;
    {
        // The lock covers just the statistics update and is released at the end of the block,
        // before further calls into the map database.
        std::lock_guard<std::mutex> lock(map_db_->mtx_containers_);
        map_db_->frame_statistics_.update_frame_statistics(*init_frm_, false);
    }
    {
        std::lock_guard<std::mutex> lock(map_db_->mtx_containers_);
        map_db_->frame_statistics_.update_frame_statistics(curr_frm, false);
    }

    std::vector<std::shared_ptr<data::landmark>> lms;
    for (unsigned int init_idx = 0; init_idx < init_matches_.size(); ++init_idx) {
        const int curr_idx = init_matches_[init_idx];
        if (curr_idx < 0) {
            continue;
        }
        // If entry 3 holds 17, the landmark is seen at keypoint 3 of the reference keyframe and
        // keypoint 17 of the current one. Both connections come before the descriptor and normal,
        // which are computed from the observing keyframes.
        auto lm = std::make_shared<data::landmark>(map_db_->landmark_next_id_++, init_triangulated_pts.at(init_idx),
                                                   curr_keyfrm);
        lm->connect_to_keyframe(init_keyfrm, init_idx);
        lm->connect_to_keyframe(curr_keyfrm, static_cast<unsigned int>(curr_idx));
        lm->compute_descriptor();
        lm->update_mean_normal_and_obs_scale_variance();
        curr_frm.add_landmark(lm, static_cast<unsigned int>(curr_idx));
        map_db_->add_landmark(lm);
        lms.push_back(lm);
    }

    // A marker seen in both views fixes the scale.
    bool indefinite_scale = true;
    for (const auto& id_mkr : init_keyfrm->markers_2d_) {
        if (curr_keyfrm->markers_2d_.count(id_mkr.first)) {
            indefinite_scale = false;
            break;
        }
    }
    std::vector<std::shared_ptr<data::marker>> markers;
    for (const auto& keyfrm : {init_keyfrm, curr_keyfrm}) {
        for (const auto& id_mkr : keyfrm->markers_2d_) {
            // A marker seen by both keyframes is created on the first pass, with corners placed by
            // the reference keyframe's pose. The second pass finds it in the database and only
            // adds the other observation.
            auto mkr = map_db_->get_marker(id_mkr.first);
            if (!mkr) {
                const auto corners_pos_w = id_mkr.second.compute_corners_pos_w(
                    keyfrm->get_pose_wc(), id_mkr.second.marker_model->model_corners_);
                mkr = std::make_shared<data::marker>(corners_pos_w, id_mkr.first, id_mkr.second.marker_model);
                map_db_->add_marker(mkr);
                markers.push_back(mkr);
            }
            keyfrm->add_marker(mkr);
            mkr->observing_keyframes.push_back(keyfrm);
        }
    }

    const optimize::global_bundle_adjuster global_bundle_adjuster(num_ba_iters_, true);
    // Runs before the depth test, so that the median is taken from adjusted points and poses.
    global_bundle_adjuster.optimize_for_initialization({init_keyfrm, curr_keyfrm}, lms, markers);

    // Two views alone leave the scale free, so the map is sized to bring the median depth to
    // scaling_factor_. With a median of 4.0 and a factor of 1.0 the scale is 0.25: a point at
    // depth 8 moves to 2, and a baseline of 0.4 becomes 0.1.
    if (indefinite_scale) {
        // An equirectangular camera also sees points behind it, whose z is negative, so the median
        // is taken over absolute depths.
        const bool abs_depth = init_keyfrm->camera_->model_type_ == camera::model_type_t::Equirectangular;
        const double median_depth = init_keyfrm->compute_median_depth(abs_depth);
        const bool too_few = curr_keyfrm->get_num_tracked_landmarks(1) < min_num_triangulated_;
        if (is_wrong_scale(median_depth, too_few)) {
            spdlog::info("seems to be wrong initialization, resetting");
            // A monocular call takes a new reference only from NotReady, which reset() restores.
            // The keyframes and landmarks added above are still in the map database at this point.
            state_ = initializer_state_t::Wrong;
            return false;
        }
        scale_map(init_keyfrm, curr_keyfrm, scaling_factor_ * (1.0 / median_depth));
    }
    // The adjustment and scaling changed the keyframe's pose, not the frame's, so it is copied
    // back.
    curr_frm.set_pose_cw(curr_keyfrm->get_pose_cw());
    spdlog::info("new map created with {} points: frame {} - frame {}", map_db_->get_num_landmarks(), init_frm_->id_,
                 curr_frm.id_);
    state_ = initializer_state_t::Succeeded;
    return true;
}

// A zero, infinite or NaN median is refused whatever the landmark count, because the map scale is
// computed from its reciprocal.
bool initializer::is_wrong_scale(double median_depth, bool too_few_tracked) {
    return (too_few_tracked && median_depth < 0.0) || !(std::isfinite(median_depth) && median_depth != 0.0);
}

// Multiplying the translation and the points by one factor keeps every projection, since R(sX) +
// st = s(RX + t). The reference keyframe sits at the origin and needs no change. Walking its
// landmarks reaches all the new ones, as each was connected to it.
void initializer::scale_map(const std::shared_ptr<data::keyframe>& init_keyfrm,
                            const std::shared_ptr<data::keyframe>& curr_keyfrm, double scale) {
    Eigen::Matrix4d cam_pose_cw = curr_keyfrm->get_pose_cw();
    cam_pose_cw.block<3, 1>(0, 3) *= scale;
    // The pose is updated before the points, because each landmark's normal and scale range are
    // then recomputed from the camera positions.
    curr_keyfrm->set_pose_cw(cam_pose_cw);
    for (const auto& lm : init_keyfrm->get_landmarks()) {
        if (!lm) {
            continue;
        }
        lm->set_pos_in_world(lm->get_pos_in_world() * scale);
        lm->update_mean_normal_and_obs_scale_variance();
    }
}

// One frame is enough because the measured depths give both the points and their scale, so there
// is no second view, bundle adjustment or rescaling. The caller has already checked that enough
// depths are positive.
bool initializer::create_map_for_stereo(bowvoc::Vocabulary* vocab, data::frame& curr_frm) {
    curr_frm.set_pose_cw(Eigen::Matrix4d::Identity());
    auto curr_keyfrm = data::keyframe::make_keyframe(map_db_->keyframe_next_id_++, curr_frm);
    curr_keyfrm->graph_node_->set_spanning_root(curr_keyfrm);
    map_db_->add_spanning_root(curr_keyfrm);
    curr_keyfrm->compute_bow(vocab);
    map_db_->add_keyframe(curr_keyfrm);
    curr_frm.ref_keyframe_ = curr_keyfrm;
    {
        std::lock_guard<std::mutex> lock(map_db_->mtx_containers_);
        map_db_->frame_statistics_.update_frame_statistics(curr_frm, false);
    }
    for (unsigned int idx = 0; idx < curr_frm.observation_.num_keypoints_; ++idx) {
        // The index is tested first because depths_ may be shorter than the keypoint list.
        // Keypoints without a positive depth stay in the keyframe but get no landmark.
        if (!(idx < curr_frm.observation_.depths_.size() && curr_frm.observation_.depths_[idx] > 0.0f)) {
            continue;
        }
        auto lm = std::make_shared<data::landmark>(map_db_->landmark_next_id_++, curr_frm.triangulate_stereo(idx),
                                                   curr_keyfrm);
        lm->connect_to_keyframe(curr_keyfrm, idx);
        lm->compute_descriptor();
        lm->update_mean_normal_and_obs_scale_variance();
        curr_frm.add_landmark(lm, idx);
        map_db_->add_landmark(lm);
    }
    spdlog::info("new map created with {} points: frame {}", map_db_->get_num_landmarks(), curr_frm.id_);
    state_ = initializer_state_t::Succeeded;
    return true;
}

} // namespace module
} // namespace vslam
