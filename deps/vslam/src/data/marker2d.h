#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include "util/eigen_alloc_vector.h"

namespace vslam {
namespace marker_model {
class base;
}

namespace data {

// One fiducial marker detected in one image.
struct marker2d {
    marker2d(const std::vector<cv::Point2f>& undist_corners, const eigen_alloc_vector<Eigen::Vector3d>& bearings,
             const Eigen::Matrix3d& rot_cm, const Eigen::Vector3d& trans_cm, unsigned int id,
             const std::shared_ptr<marker_model::base>& marker_model);

    // World positions of the given marker-frame corners, seen from the world-from-camera pose.
    eigen_alloc_vector<Eigen::Vector3d> compute_corners_pos_w(const Eigen::Matrix4d& cam_pose_wc,
                                                              const eigen_alloc_vector<Eigen::Vector3d>& corners) const;

    std::vector<cv::Point2f> undistorted_corners;
    eigen_alloc_vector<Eigen::Vector3d> corner_bearings;
    Eigen::Matrix3d marker_rotation;
    Eigen::Vector3d marker_translation;
    unsigned int id;
    std::shared_ptr<marker_model::base> marker_model;

    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};

} // namespace data
} // namespace vslam
