#pragma once

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

#include "camera/base.h"

namespace vslam {
namespace camera {

// Pinhole camera of the undistorted image with the fisheye lens model
// theta_d = theta (1 + k1 theta^2 + k2 theta^4 + k3 theta^6 + k4 theta^8).
class fisheye final : public base {
public:
    fisheye(const std::string& name, const setup_type_t& setup_type, const color_order_t& color_order,
            unsigned int cols, unsigned int rows, double fps, double fx, double fy, double cx, double cy, double k1,
            double k2, double k3, double k4, double focal_x_baseline, double depth_threshold);
    explicit fisheye(const YAML::Node& yaml_node);
    ~fisheye() override;

    VSLAM_CAMERA_MODEL_OPERATIONS
    VSLAM_CAMERA_BATCH_UNDISTORTION

    const double fx_;
    const double fy_;
    const double cx_;
    const double cy_;
    const double inv_fx_;
    const double inv_fy_;
    const double k1_;
    const double k2_;
    const double k3_;
    const double k4_;
    cv::Mat camera_matrix_cv_;
    Eigen::Matrix3d camera_matrix_;
    cv::Mat dist_coeffs_cv_;
    Eigen::Vector4d dist_coeffs_;

private:
    void undistort_in_place(cv::Mat& pts) const;
};

} // namespace camera
} // namespace vslam
