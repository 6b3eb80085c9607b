#pragma once

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

#include "camera/base.h"

namespace vslam {
namespace camera {

// Pinhole camera with the one-parameter division model of radial distortion,
// undistorted in closed form.
class radial_division final : public base {
public:
    radial_division(const std::string& name, const setup_type_t& setup_type, const color_order_t& color_order,
                    unsigned int cols, unsigned int rows, double fps, double fx, double fy, double cx, double cy,
                    double distortion, double focal_x_baseline, double depth_threshold);
    explicit radial_division(const YAML::Node& yaml_node);
    ~radial_division() override;

    VSLAM_CAMERA_MODEL_OPERATIONS

    const double fx_;
    const double fy_;
    const double cx_;
    const double cy_;
    const double inv_fx_;
    const double inv_fy_;
    const double distortion_;
    cv::Mat camera_matrix_cv_;
    Eigen::Matrix3d camera_matrix_;
};

} // namespace camera
} // namespace vslam
