/*
 * Places a frame in one of three ways that share one ending. Each way finds landmark matches for
 * the frame and gives it a starting pose, then hands it to optimize_and_discard, which refines the
 * pose, drops the outliers and counts what is left. The same threshold is applied twice, to the
 * raw matches and to the surviving inliers. The class keeps no state between calls, so the results
 * live in the frame passed in, and a false return can leave that frame with a changed pose and
 * fewer landmarks.
 */
#include "module/frame_tracker.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "camera/base.h"
#include "data/frame.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "graph/se3quat.h"
#include "match/bow_tree.h"
#include "match/projection.h"
#include "match/robust.h"

namespace vslam {
namespace module {

frame_tracker::frame_tracker(camera::base* camera, unsigned int num_matches_thr, bool use_fixed_seed)
    : camera_(camera), num_matches_thr_(num_matches_thr), use_fixed_seed_(use_fixed_seed), pose_optimizer_(4, 10) {}

bool frame_tracker::motion_based_track(data::frame& curr_frm, const data::frame& last_frm,
                                       const Eigen::Matrix4d& velocity) const {
    const match::projection projection_matcher(0.9f, true);

    // The pose has to be set before matching, because the matcher projects the last frame's
    // landmarks with it. It stays on the frame if the matching fails.
    curr_frm.set_pose_cw(Eigen::Matrix4d(velocity * last_frm.get_pose_cw()));
    curr_frm.erase_landmarks();

    const float margin = camera_->setup_type_ == camera::setup_type_t::Stereo ? 10.0f : 20.0f;
    unsigned int num_matches = projection_matcher.match_current_and_last_frames(curr_frm, last_frm, margin);
    // One retry with the margin doubled, 10 to 20 for stereo and 20 to 40 otherwise, for motion
    // the prediction missed. The first pass's associations are erased so that the second starts
    // from none.
    if (num_matches < num_matches_thr_) {
        curr_frm.erase_landmarks();
        num_matches = projection_matcher.match_current_and_last_frames(curr_frm, last_frm, 2 * margin);
    }
    if (num_matches < num_matches_thr_) {
        spdlog::debug("motion based tracking failed: {} matches < {}", num_matches, num_matches_thr_);
        return false;
    }
    return optimize_and_discard(curr_frm, "motion based tracking");
}

bool frame_tracker::bow_match_based_track(data::frame& curr_frm, const data::frame& last_frm,
                                          const std::shared_ptr<data::keyframe>& ref_keyfrm) const {
    const match::bow_tree bow_matcher(0.7f, true);
    std::vector<std::shared_ptr<data::landmark>> matched_lms_in_curr;
    const unsigned int num_matches = bow_matcher.match_frame_and_keyframe(ref_keyfrm, curr_frm, matched_lms_in_curr);
    if (num_matches < num_matches_thr_) {
        spdlog::debug("bow match based tracking failed: {} matches < {}", num_matches, num_matches_thr_);
        return false;
    }
    // Landmarks and starting pose are written only once enough matches exist, and both must be in
    // place before the optimiser reads the frame.
    curr_frm.set_landmarks(matched_lms_in_curr);
    curr_frm.set_pose_cw(last_frm.get_pose_cw());
    return optimize_and_discard(curr_frm, "bow match based tracking");
}

bool frame_tracker::robust_match_based_track(data::frame& curr_frm, const data::frame& last_frm,
                                             const std::shared_ptr<data::keyframe>& ref_keyfrm) const {
    const match::robust robust_matcher(0.8f, true);
    std::vector<std::shared_ptr<data::landmark>> matched_lms_in_curr;
    const unsigned int num_matches =
        robust_matcher.match_frame_and_keyframe(curr_frm, ref_keyfrm, matched_lms_in_curr, use_fixed_seed_);
    if (num_matches < num_matches_thr_) {
        spdlog::debug("robust match based tracking failed: {} matches < {}", num_matches, num_matches_thr_);
        return false;
    }
    curr_frm.set_landmarks(matched_lms_in_curr);
    curr_frm.set_pose_cw(last_frm.get_pose_cw());
    return optimize_and_discard(curr_frm, "robust match based tracking");
}

bool frame_tracker::optimize_and_discard(data::frame& curr_frm, const char* way) const {
    graph::SE3Quat optimized_pose;
    std::vector<bool> outlier_flags;
    const unsigned int num_valid_obs = pose_optimizer_.optimize(curr_frm, optimized_pose, outlier_flags);
    // A count of zero has two meanings: the optimiser never ran, or it ran and rejected
    // everything. A raised flag tells the second case apart; there the new pose is still written
    // and the inlier count below fails the frame.
    const bool optimizer_ran =
        num_valid_obs > 0 || std::find(outlier_flags.begin(), outlier_flags.end(), true) != outlier_flags.end();
    if (!optimizer_ran) {
        // Fewer than five usable observations: no pose was estimated.
        spdlog::debug("{} failed: {} inlier matches < {}", way, 0, num_matches_thr_);
        return false;
    }
    curr_frm.set_pose_cw(optimized_pose);

    const unsigned int num_inliers = discard_outliers(outlier_flags, curr_frm);
    if (num_inliers < num_matches_thr_) {
        spdlog::debug("{} failed: {} inlier matches < {}", way, num_inliers, num_matches_thr_);
        return false;
    }
    return true;
}

// Flags are indexed by keypoint, like the landmarks. Keypoints without a landmark are skipped and
// not counted: with landmarks at 0, 2 and 5 and a flag on 2, the result is 2. A flag vector too
// short for a keypoint that has a landmark makes at() throw.
unsigned int frame_tracker::discard_outliers(const std::vector<bool>& outlier_flags, data::frame& curr_frm) const {
    unsigned int num_valid_matches = 0;
    for (unsigned int idx = 0; idx < curr_frm.observation_.num_keypoints_; ++idx) {
        if (!curr_frm.get_landmark(idx)) {
            continue;
        }
        if (outlier_flags.at(idx)) {
            curr_frm.erase_landmark_with_index(idx);
        }
        else {
            ++num_valid_matches;
        }
    }
    return num_valid_matches;
}

} // namespace module
} // namespace vslam
