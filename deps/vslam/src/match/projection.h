// Pairs known landmarks with the keypoints of an image by projecting them with a given pose
// and taking the nearest descriptor within a margin of the projection.
#pragma once

#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>

#include "data/id_less.h"
#include "match/base.h"

namespace vslam {
namespace camera {
class base;
}
namespace data {
class frame;
class keyframe;
class landmark;
struct frame_observation;
} // namespace data
namespace feature {
class orb_params;
}

namespace match {

class projection : public base {
public:
    using base::base;
    ~projection() override = default;

    // The local landmarks with entries in lm_to_reproj, projected at those positions and
    // searched on their predicted level and the one below. The three maps must agree.
    unsigned int match_frame_and_landmarks(data::frame& frm,
                                           const std::vector<std::shared_ptr<data::landmark>>& local_landmarks,
                                           const std::unordered_map<unsigned int, Eigen::Vector2d>& lm_to_reproj,
                                           const std::unordered_map<unsigned int, float>& lm_to_x_right,
                                           const std::unordered_map<unsigned int, int>& lm_to_scale,
                                           float margin = 5.0f) const;

    // The last frame's landmarks projected with the current frame's (predicted) pose.
    unsigned int match_current_and_last_frames(data::frame& curr_frm, const data::frame& last_frm,
                                               float margin) const;

    // The keyframe's landmarks not in already_matched_lms projected with the frame's pose;
    // new pairs go into the frame.
    unsigned int match_frame_and_keyframe(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& keyfrm,
                                          const landmarks_by_id& already_matched_lms,
                                          float margin, unsigned int hamm_dist_thr) const;

    // The same for a bare pose and keypoint record; new pairs go into frm_landmarks.
    unsigned int match_frame_and_keyframe(const Eigen::Matrix4d& cam_pose_cw, const camera::base* camera,
                                          const data::frame_observation& frm_obs,
                                          const feature::orb_params* orb_params,
                                          std::vector<std::shared_ptr<data::landmark>>& frm_landmarks,
                                          const std::shared_ptr<data::keyframe>& keyfrm,
                                          const landmarks_by_id& already_matched_lms,
                                          float margin, unsigned int hamm_dist_thr) const;

    // Landmarks projected into the keyframe through a camera-from-world similarity
    // (s R | s t); matched_lms_in_keyfrm holds one entry per keyframe keypoint (earlier
    // matches kept) or std::invalid_argument is thrown. Null landmarks are skipped.
    unsigned int match_by_Sim3_transform(const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix4d& Sim3_cw,
                                         const std::vector<std::shared_ptr<data::landmark>>& landmarks,
                                         std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm,
                                         float margin) const;

    // Landmarks of each keyframe projected into the other with p1 = s R p2 + t; a pair is
    // kept when both searches choose each other. matched_lms_in_keyfrm_1 holds earlier
    // matches and at least one entry per keypoint of keyframe 1, or std::invalid_argument is thrown.
    unsigned int match_keyframes_mutually(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                          const std::shared_ptr<data::keyframe>& keyfrm_2,
                                          std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm_1,
                                          const float& s_12, const Eigen::Matrix3d& rot_12,
                                          const Eigen::Vector3d& trans_12, float margin) const;
};

} // namespace match
} // namespace vslam
