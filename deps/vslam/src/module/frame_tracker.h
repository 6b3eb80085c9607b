// Places the current frame from the last frame or the reference keyframe: match known
// landmarks, optimise the pose on them, drop the outliers, and accept the result when
// enough matches survive.
#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>

#include "optimize/pose_optimizer.h"

namespace vslam {
namespace camera {
class base;
}
namespace data {
class frame;
class keyframe;
} // namespace data

namespace module {

class frame_tracker {
public:
    frame_tracker(camera::base* camera, unsigned int num_matches_thr, bool use_fixed_seed);

    // Constant-velocity prediction, then the last frame's landmarks projected into the frame.
    bool motion_based_track(data::frame& curr_frm, const data::frame& last_frm,
                            const Eigen::Matrix4d& velocity) const;

    // Vocabulary-tree matches with the reference keyframe, starting from the last frame's pose.
    bool bow_match_based_track(data::frame& curr_frm, const data::frame& last_frm,
                               const std::shared_ptr<data::keyframe>& ref_keyfrm) const;

    // Descriptor matches with the reference keyframe kept by an essential-matrix RANSAC.
    bool robust_match_based_track(data::frame& curr_frm, const data::frame& last_frm,
                                  const std::shared_ptr<data::keyframe>& ref_keyfrm) const;

    // Removes the flagged associations and returns the number of landmarks that remain.
    unsigned int discard_outliers(const std::vector<bool>& outlier_flags, data::frame& curr_frm) const;

private:
    // Pose optimisation and outlier removal; false with the way's inlier line when too few
    // matches survive or the optimiser had too few usable observations to run.
    bool optimize_and_discard(data::frame& curr_frm, const char* way) const;

    const camera::base* camera_;
    const unsigned int num_matches_thr_;
    const bool use_fixed_seed_;
    const optimize::pose_optimizer pose_optimizer_;
};

} // namespace module
} // namespace vslam
