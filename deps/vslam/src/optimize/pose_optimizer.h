#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>

#include "graph/se3quat.h"

namespace vslam {
namespace camera {
class base;
}
namespace feature {
class orb_params;
}
namespace data {
class frame;
struct frame_observation;
class landmark;
}

namespace optimize {

// Refines one camera pose against fixed landmarks in several passes and flags the
// observations that do not fit.
class pose_optimizer {
public:
    pose_optimizer(unsigned int num_passes, unsigned int num_iters_per_pass);
    virtual ~pose_optimizer();

    // The frame's pose, observations, ORB settings, camera and landmarks.
    unsigned int optimize(const data::frame& frm, graph::SE3Quat& optimized_pose,
                          std::vector<bool>& outlier_flags) const;

    // Returns the inliers of the last pass; 0 without keypoints or with fewer than 5
    // usable observations, when the pose is not written. Lists shorter than the keypoint
    // count throw std::out_of_range.
    unsigned int optimize(const Eigen::Matrix4d& cam_pose_cw, const data::frame_observation& frm_obs,
                          const feature::orb_params* orb_params, camera::base* camera,
                          const std::vector<std::shared_ptr<data::landmark>>& landmarks,
                          graph::SE3Quat& optimized_pose, std::vector<bool>& outlier_flags) const;

private:
    const unsigned int num_passes_;
    const unsigned int num_iters_per_pass_;
};

} // namespace optimize
} // namespace vslam
