// First relative pose and points of a monocular map from two views: the reference
// (initial) frame, whose camera is the world frame, and a later current frame.
#pragma once

#include <utility>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include "camera/base.h"
#include "util/eigen_alloc_vector.h"

namespace vslam {
namespace data {
class frame;
}

namespace initialize {

class base {
public:
    base(const data::frame& ref_frm, unsigned int num_ransac_iters, unsigned int min_num_triangulated,
         unsigned int min_num_valid_pts, float parallax_deg_thr, float reproj_err_thr);
    virtual ~base() = default;

    // matches_12 holds, per reference keypoint, its current keypoint or a negative value.
    virtual bool initialize(const data::frame& cur_frm, const std::vector<int>& matches_12) = 0;

    Eigen::Matrix3d get_rotation_ref_to_cur() const { return rot_ref_to_cur_; }
    Eigen::Vector3d get_translation_ref_to_cur() const { return trans_ref_to_cur_; }
    eigen_alloc_vector<Eigen::Vector3d> get_triangulated_pts() const { return triangulated_pts_; }
    std::vector<bool> get_triangulated_flags() const { return is_triangulated_; }

    // Picks the candidate pose with clearly the most valid points, enough parallax and
    // enough triangulated points.
    bool find_most_plausible_pose(const eigen_alloc_vector<Eigen::Matrix3d>& init_rots,
                                  const eigen_alloc_vector<Eigen::Vector3d>& init_transes,
                                  const std::vector<bool>& is_inlier_match, bool depth_is_positive);

    // Triangulates the inlier matches under (rot, trans); returns the count of valid ones.
    unsigned int triangulate(const Eigen::Matrix3d& rot_ref_to_cur, const Eigen::Vector3d& trans_ref_to_cur,
                             const std::vector<bool>& is_inlier_match, bool depth_is_positive,
                             eigen_alloc_vector<Eigen::Vector3d>& triangulated_pts,
                             std::vector<bool>& is_triangulated, unsigned int& num_triangulated_pts,
                             float& parallax_cos) const;

protected:
    void prepare(const data::frame& cur_frm, const std::vector<int>& matches_12);

    const camera::base* ref_camera_;
    const std::vector<cv::KeyPoint> ref_undist_keypts_;
    const camera::bearings_t ref_bearings_;
    const camera::base* cur_camera_ = nullptr;
    std::vector<cv::KeyPoint> cur_undist_keypts_;
    camera::bearings_t cur_bearings_;
    std::vector<std::pair<int, int>> ref_cur_matches_;
    const unsigned int num_ransac_iters_;
    const unsigned int min_num_triangulated_;
    const unsigned int min_num_valid_pts_;
    const float parallax_deg_thr_;
    const float reproj_err_thr_;
    Eigen::Matrix3d rot_ref_to_cur_ = Eigen::Matrix3d::Identity();
    Eigen::Vector3d trans_ref_to_cur_ = Eigen::Vector3d::Zero();
    eigen_alloc_vector<Eigen::Vector3d> triangulated_pts_;
    std::vector<bool> is_triangulated_;

public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};

} // namespace initialize
} // namespace vslam
