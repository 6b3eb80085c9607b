// Pairs keypoints of two views by descriptors alone: brute force against a keyframe's
// landmarks (optionally kept by an essential-matrix RANSAC), and the search for new
// landmarks along epipolar lines between two posed keyframes.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "match/base.h"

namespace vslam {
namespace data {
class frame;
class keyframe;
class landmark;
struct frame_observation;
} // namespace data

namespace match {

class robust : public base {
public:
    using base::base;
    ~robust() override = default;

    // (keyframe 1 index, keyframe 2 index) of keypoints without landmarks whose bearings agree
    // with E_12 (b1^T E_12 b2 = 0), within shared BoW nodes; ascending by the first index.
    unsigned int match_for_triangulation(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                         const std::shared_ptr<data::keyframe>& keyfrm_2, const Eigen::Matrix3d& E_12,
                                         std::vector<std::pair<unsigned int, unsigned int>>& matched_idx_pairs) const;

    // One slot per keypoint of the frame: the keyframe landmark kept by the RANSAC, or null.
    unsigned int match_frame_and_keyframe(const data::frame& frm, const std::shared_ptr<data::keyframe>& keyfrm,
                                          std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_frm,
                                          bool use_fixed_seed = false) const;

    // One slot per keypoint of keyframe 1: the landmark of keyframe 2, or null.
    unsigned int match_keyframes(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                 const std::shared_ptr<data::keyframe>& keyfrm_2,
                                 std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_frm, bool enable_ransac,
                                 bool use_fixed_seed = false) const;

    // (first-view index, keyframe index) pairs against the keyframe's landmarks, ascending by
    // the first index.
    unsigned int brute_force_match(const data::frame_observation& frm_obs,
                                   const std::shared_ptr<data::keyframe>& keyfrm,
                                   std::vector<std::pair<int, int>>& matches) const;

private:
    // Brute force, then the essential-matrix RANSAC over the bearings of both views.
    unsigned int match_with_ransac(const data::frame_observation& frm_obs,
                                   const std::shared_ptr<data::keyframe>& keyfrm,
                                   std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_frm,
                                   bool use_fixed_seed) const;
};

} // namespace match
} // namespace vslam
