#include "data/marker2d.h"

namespace vslam {
namespace data {

marker2d::marker2d(const std::vector<cv::Point2f>& undist_corners, const eigen_alloc_vector<Eigen::Vector3d>& bearings,
                   const Eigen::Matrix3d& rot_cm, const Eigen::Vector3d& trans_cm, unsigned int id,
                   const std::shared_ptr<marker_model::base>& marker_model)
    : undistorted_corners(undist_corners), corner_bearings(bearings), marker_rotation(rot_cm),
      marker_translation(trans_cm), id(id), marker_model(marker_model) {}

eigen_alloc_vector<Eigen::Vector3d> marker2d::compute_corners_pos_w(
    const Eigen::Matrix4d& cam_pose_wc, const eigen_alloc_vector<Eigen::Vector3d>& corners) const {
    const Eigen::Matrix3d rot_wc = cam_pose_wc.block<3, 3>(0, 0);
    const Eigen::Vector3d trans_wc = cam_pose_wc.block<3, 1>(0, 3);
    eigen_alloc_vector<Eigen::Vector3d> corners_pos_w;
    corners_pos_w.reserve(corners.size());
    for (const auto& corner : corners) {
        const Eigen::Vector3d pos_c = marker_rotation * corner + marker_translation;
        corners_pos_w.emplace_back(rot_wc * pos_c + trans_wc);
    }
    return corners_pos_w;
}

} // namespace data
} // namespace vslam
