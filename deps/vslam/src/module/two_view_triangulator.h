#pragma once

#include <memory>

#include <Eigen/Core>

namespace vslam {
namespace camera {
class base;
}
namespace data {
class keyframe;
}

namespace module {

// Whether a reprojection error passes the 95 % chi-square gate of a keypoint whose level has
// the squared sigma sigma_sq; an error at the gate passes.
bool within_reprojection_gate(double sq_error, float sigma_sq, bool is_stereo);

// Decides for matched keypoints of two keyframes whether a reliable landmark can be made and
// where it lies. Poses and thresholds are fetched once, at construction.
class two_view_triangulator {
public:
    two_view_triangulator(const std::shared_ptr<data::keyframe>& keyfrm_1,
                          const std::shared_ptr<data::keyframe>& keyfrm_2, float rays_parallax_deg_thr);

    // True when the point is accepted. pos_w is written once a point has been computed, also
    // when a later check rejects it. An index outside a keyframe's lists throws out_of_range.
    bool triangulate(unsigned int idx_1, unsigned int idx_2, Eigen::Vector3d& pos_w) const;

private:
    const std::shared_ptr<data::keyframe> keyfrm_1_;
    const std::shared_ptr<data::keyframe> keyfrm_2_;

    const Eigen::Matrix3d rot_1w_;
    const Eigen::Matrix3d rot_w1_;
    const Eigen::Vector3d trans_1w_;
    const Eigen::Matrix4d cam_pose_1w_;
    const Eigen::Vector3d cam_center_1_;
    camera::base* const camera_1_;

    const Eigen::Matrix3d rot_2w_;
    const Eigen::Matrix3d rot_w2_;
    const Eigen::Vector3d trans_2w_;
    const Eigen::Matrix4d cam_pose_2w_;
    const Eigen::Vector3d cam_center_2_;
    camera::base* const camera_2_;

    const float ratio_factor_;
    const float cos_rays_parallax_thr_;

public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};

} // namespace module
} // namespace vslam
