/*
 * Weighs a tracked frame against the last inserted keyframe (time and distance) and the reference
 * keyframe (landmark counts), and turns a chosen frame into a keyframe. The decision changes
 * nothing itself and leaves the insertion to the caller. Insertion builds the keyframe, links its
 * markers, adds landmarks from measured depths and hands the result to the mapper as its last
 * step. Both steps go through the mapper pointer, which starts as null, so set_mapping_module has
 * to be called before either of them.
 */
#include "module/keyframe_inserter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "camera/base.h"
#include "data/frame.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "data/marker.h"
#include "data/marker2d.h"
#include "mapping_module.h"
#include "marker_model/base.h"
#include "util/yaml_read.h"

namespace vslam {
namespace module {

// Keys are read with defaults and passed to the other constructor. The default max_distance of
// -1.0 switches the distance rule off, because that rule needs a value above 0.
keyframe_inserter::keyframe_inserter(const YAML::Node& yaml_node)
    : keyframe_inserter(util::yaml_read<double>(yaml_node, "max_interval", 1.0),
                        util::yaml_read<double>(yaml_node, "min_interval", 0.1),
                        util::yaml_read<double>(yaml_node, "max_distance", -1.0),
                        util::yaml_read<double>(yaml_node, "lms_ratio_thr_almost_all_lms_are_tracked", 0.9),
                        util::yaml_read<double>(yaml_node, "lms_ratio_thr_view_changed", 0.5),
                        util::yaml_read<unsigned int>(yaml_node, "enough_lms_thr", 100)) {}

keyframe_inserter::keyframe_inserter(const double max_interval, const double min_interval,
                                     const double max_distance,
                                     const double lms_ratio_thr_almost_all_lms_are_tracked,
                                     const double lms_ratio_thr_view_changed, const unsigned int enough_lms_thr)
    : max_interval_(max_interval),
      min_interval_(min_interval),
      max_distance_(max_distance),
      lms_ratio_thr_almost_all_lms_are_tracked_(lms_ratio_thr_almost_all_lms_are_tracked),
      lms_ratio_thr_view_changed_(lms_ratio_thr_view_changed),
      enough_lms_thr_(enough_lms_thr) {}

// Combines reasons to insert, of which one is enough, with conditions that must all hold. The
// intervals are in the unit of the frame timestamps.
bool keyframe_inserter::new_keyframe_is_needed(data::map_database* map_db, const data::frame& curr_frm,
                                               const unsigned int num_tracked_lms,
                                               const unsigned int num_reliable_lms,
                                               const std::shared_ptr<data::keyframe>& ref_keyfrm,
                                               const unsigned int min_num_obs_thr) const {
    // With the mapper paused or about to pause, no keyframe is asked for, whatever the tracking
    // looks like.
    if (mapper_->is_paused() || mapper_->pause_is_requested()) {
        return false;
    }
    const auto last_keyfrm = map_db->get_last_inserted_keyframe();
    const unsigned int num_reliable_lms_ref = ref_keyfrm->get_num_tracked_landmarks(min_num_obs_thr);
    const bool mapper_is_skipping_localBA = mapper_->is_skipping_localBA();
    const unsigned int num_keyfrms = map_db->get_num_keyframes();

    // Without a last keyframe this rule and the distance rule stay false, while the minimum
    // interval below counts as elapsed. A limit of 0 or less disables its rule in the same
    // direction: no maximum forces a keyframe and no minimum holds one back.
    const bool max_interval_elapsed =
        0.0 < max_interval_ && last_keyfrm && last_keyfrm->timestamp_ + max_interval_ <= curr_frm.timestamp_;
    const bool min_interval_elapsed =
        min_interval_ <= 0.0 || !last_keyfrm || last_keyfrm->timestamp_ + min_interval_ <= curr_frm.timestamp_;
    const bool max_distance_traveled =
        0.0 < max_distance_ && last_keyfrm &&
        max_distance_ < (last_keyfrm->get_trans_wc() - curr_frm.get_trans_wc()).norm();
    // Both ratios are relative to the reference keyframe. With the default 0.5 and 0.9 and 200
    // reliable landmarks there, fewer than 100 means the view has changed, and more than 180 means
    // almost all are still tracked.
    const bool view_changed = num_reliable_lms < lms_ratio_thr_view_changed_ * num_reliable_lms_ref;
    const bool not_enough_lms = num_reliable_lms < enough_lms_thr_;
    const bool almost_all_lms_tracked = num_reliable_lms > lms_ratio_thr_almost_all_lms_are_tracked_ * num_reliable_lms_ref;

    // The last condition overrules the reasons: with 100 landmarks in the reference and 95
    // reliable ones, not_enough_lms holds under the default of 100, yet 95 > 90 still refuses the
    // keyframe. Below 6 keyframes the minimum interval is ignored, so a young map can grow
    // quickly. Fewer than 15 tracked landmarks always refuse.
    return (max_interval_elapsed || max_distance_traveled || view_changed || not_enough_lms) &&
           (min_interval_elapsed || num_keyfrms < 6) && 15 <= num_tracked_lms && !mapper_is_skipping_localBA &&
           !almost_all_lms_tracked;
}

std::shared_ptr<data::keyframe> keyframe_inserter::insert_new_keyframe(data::map_database* map_db,
                                                                       data::frame& curr_frm) {
    const auto keyfrm = data::keyframe::make_keyframe(map_db->keyframe_next_id_++, curr_frm);
    keyfrm->update_landmarks();
    register_markers(map_db, keyfrm);
    if (keyfrm->depth_is_available()) {
        create_depth_landmarks(map_db, curr_frm, keyfrm);
    }
    // Queued last, so that the mapper receives the keyframe with its markers and depth landmarks
    // already attached.
    mapper_->queue_keyframe(keyfrm);
    return keyfrm;
}

// The first keyframe to see a marker id fixes the marker's corners in the world from its own pose.
// Later keyframes find the marker in the database and are only linked to it, in both directions.
void keyframe_inserter::register_markers(data::map_database* map_db,
                                         const std::shared_ptr<data::keyframe>& keyfrm) const {
    for (const auto& id_mkr2d : keyfrm->markers_2d_) {
        auto mkr = map_db->get_marker(id_mkr2d.first);
        if (!mkr) {
            const data::marker2d& mkr2d = id_mkr2d.second;
            const auto corners_pos_w =
                mkr2d.compute_corners_pos_w(keyfrm->get_pose_wc(), mkr2d.marker_model->model_corners_);
            mkr = std::make_shared<data::marker>(corners_pos_w, id_mkr2d.first, mkr2d.marker_model);
            map_db->add_marker(mkr);
        }
        keyfrm->add_marker(mkr);
        mkr->observing_keyframes.push_back(keyfrm);
    }
}

// Goes through the keypoints from near to far and creates a landmark for each one chosen that has
// none yet. Index idx means the same keypoint in the depths, the frame and the keyframe.
void keyframe_inserter::create_depth_landmarks(data::map_database* map_db, data::frame& curr_frm,
                                               const std::shared_ptr<data::keyframe>& keyfrm) const {
    std::vector<std::pair<float, unsigned int>> depth_idx_pairs;
    for (unsigned int idx = 0; idx < curr_frm.observation_.num_keypoints_; ++idx) {
        const float depth = curr_frm.observation_.depths_.at(idx);
        // Zero, negative and NaN depths all fail this comparison, so the sort below sees only
        // ordered values.
        if (0 < depth) {
            depth_idx_pairs.emplace_back(depth, idx);
        }
    }
    std::sort(depth_idx_pairs.begin(), depth_idx_pairs.end());
    // The nearest 101 are always mapped; beyond them only points within the depth threshold.
    constexpr unsigned int min_num_to_create = 100;
    for (unsigned int count = 0; count < depth_idx_pairs.size(); ++count) {
        const float depth = depth_idx_pairs.at(count).first;
        const unsigned int idx = depth_idx_pairs.at(count).second;
        // Ending the loop is enough, because the pairs are sorted and all later points are at
        // least as deep. The count includes points that already have a landmark, so fewer than 101
        // new ones may result.
        if (min_num_to_create < count && keyfrm->camera_->depth_threshold_ < static_cast<double>(depth)) {
            break;
        }
        if (curr_frm.get_landmark(idx)) {
            continue;
        }
        const Eigen::Vector3d pos_w = curr_frm.triangulate_stereo(idx);
        // The landmark is linked to the keyframe and the frame and gets its descriptor and normal
        // first. It enters the map database only after that.
        auto lm = std::make_shared<data::landmark>(map_db->landmark_next_id_++, pos_w, keyfrm);
        lm->connect_to_keyframe(keyfrm, idx);
        curr_frm.add_landmark(lm, idx);
        lm->compute_descriptor();
        lm->update_mean_normal_and_obs_scale_variance();
        map_db->add_landmark(lm);
    }
}

} // namespace module
} // namespace vslam
