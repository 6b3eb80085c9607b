/*
 * Turns the raw corners and ids that a subclass supplies through detect_2d into marker records
 * with a pose. Corners are undistorted, converted to bearings and solved against the marker
 * model's corners.
 */
#include "marker_detector/base.h"

#include "camera/base.h"
#include "data/marker2d.h"
#include "marker_model/base.h"
#include "solve/pnp_solver.h"

namespace vslam {
namespace marker_detector {

// The camera is held by plain pointer and must outlive the detector; the model is shared.
base::base(const camera::base* camera, const std::shared_ptr<marker_model::base>& marker_model,
           unsigned int pose_iterations, double max_pose_error)
    : camera_(camera), marker_model_(marker_model), pose_iterations_(pose_iterations),
      max_pose_error_(max_pose_error) {}

void base::detect(const cv::Mat& in_image, std::unordered_map<unsigned int, data::marker2d>& markers_2d) const {
    if (in_image.empty()) {
        return;
    }
    std::vector<std::vector<cv::Point2f>> corners;
    std::vector<int> ids;
    detect_2d(in_image, corners, ids);
    for (std::size_t i = 0; i < corners.size() && i < ids.size(); ++i) {
        std::vector<cv::Point2f> undist_corners;
        camera_->undistort_points(corners[i], undist_corners);
        eigen_alloc_vector<Eigen::Vector3d> bearings;
        camera_->convert_points_to_bearings(undist_corners, bearings);
        Eigen::Matrix3d rot_cm;
        Eigen::Vector3d trans_cm;
        // Bearings and model corners pair up by position, so detect_2d must deliver corners in the
        // model's order, starting at the top left.
        const double error = solve::pnp_solver::compute_pose(bearings, marker_model_->model_corners_, rot_cm, trans_cm,
                                                             pose_iterations_);
        // An error equal to the limit is rejected, and so is NaN, since the comparison is then
        // false.
        if (max_pose_error_ > error) {
            const auto id = static_cast<unsigned int>(ids[i]);
            markers_2d.emplace(id, data::marker2d(undist_corners, bearings, rot_cm, trans_cm, id, marker_model_));
        }
    }
}

} // namespace marker_detector
} // namespace vslam
