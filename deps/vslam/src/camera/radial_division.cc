/*
 * Implements a pinhole camera whose lens correction is a single division, so no iterative solver
 * is needed. Raw pixels go through undistort_point, and bearings and reprojection then work on the
 * undistorted pixel through the shared macros. The image bounds come from undistorting the corners
 * with that same formula, which needs only the intrinsics and the distortion value set at
 * construction.
 */
#include "camera/radial_division.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "camera/pinhole_common.h"

namespace vslam {
namespace camera {

// fx and fy must not be zero, as both are divided by here and again in undistort_point.
radial_division::radial_division(const std::string& name, const setup_type_t& setup_type,
                                 const color_order_t& color_order, unsigned int cols, unsigned int rows, double fps,
                                 double fx, double fy, double cx, double cy, double distortion,
                                 double focal_x_baseline, double depth_threshold)
    : base(name, setup_type, model_type_t::RadialDivision, color_order, cols, rows, fps, focal_x_baseline,
           focal_x_baseline / fx, depth_threshold, 72, 72),
      fx_(fx), fy_(fy), cx_(cx), cy_(cy), inv_fx_(1.0 / fx), inv_fy_(1.0 / fy), distortion_(distortion) {
    spdlog::debug("CONSTRUCT: camera::radial_division");
    camera_matrix_cv_ = pinhole::camera_matrix_cv(fx, fy, cx, cy);
    camera_matrix_ = pinhole::camera_matrix(fx, fy, cx, cy);
    // Comes after the member setup and in this constructor, where virtual calls already reach this
    // class's overrides; from the base constructor they would not.
    set_bounds_and_scales();
}

// Braces keep the keys read in order, so the first bad key is the one reported.
radial_division::radial_division(const YAML::Node& yaml_node)
    : radial_division{yaml_node["name"].as<std::string>(), load_setup_type(yaml_node), load_color_order(yaml_node),
                      yaml_node["cols"].as<unsigned int>(), yaml_node["rows"].as<unsigned int>(),
                      yaml_node["fps"].as<double>(), yaml_node["fx"].as<double>(), yaml_node["fy"].as<double>(),
                      yaml_node["cx"].as<double>(), yaml_node["cy"].as<double>(),
                      yaml_node["distortion"].as<double>(), yaml_node["focal_x_baseline"].as<double>(0.0),
                      yaml_node["depth_threshold"].as<double>(40.0)} {}

radial_division::~radial_division() {
    spdlog::debug("DESTRUCT: camera::radial_division");
}

void radial_division::show_parameters() const {
    show_common_parameters();
    pinhole::show_intrinsics(fx_, fy_, cx_, cy_);
    std::cout << "  - distortion: " << distortion_ << std::endl;
    pinhole::show_bounds(image_bounds_);
}

image_bounds radial_division::compute_image_bounds() const {
    spdlog::debug("compute image bounds");
    // With zero distortion the divisor in undistort_point is 1 and pixels stay where they are, so
    // the plain image rectangle is the answer.
    if (distortion_ == 0) {
        return pinhole::full_image(cols_, rows_);
    }
    return pinhole::undistorted_corner_bounds(*this);
}

cv::Point2f radial_division::undistort_point(const cv::Point2f& dist_pt) const {
    const double x = (dist_pt.x - cx_) / fx_;
    const double y = (dist_pt.y - cy_) / fy_;
    // The divisor depends on the squared distance from the principal point, which itself stays
    // fixed. With fx = fy = 500, cx = 320, cy = 240 and distortion -0.2, the pixel (820, 240) has
    // x = 1, so d = 0.8 and the result is 1 / 0.8 * 500 + 320 = 945. A negative distortion must
    // stay small enough to keep d above zero over the whole image.
    const double d = (x * x + y * y) * distortion_ + 1.0;
    return cv::Point2f(static_cast<float>(x / d * fx_ + cx_), static_cast<float>(y / d * fy_ + cy_));
}

// Passing true to the reprojection macro lets points exactly on the bounds count as visible,
// unlike in the perspective and fisheye models.
VSLAM_PINHOLE_BEARINGS(radial_division)

VSLAM_PINHOLE_REPROJECTION(radial_division, true)

nlohmann::json radial_division::to_json() const {
    auto json = common_json();
    pinhole::add_intrinsics(json, fx_, fy_, cx_, cy_);
    json["distortion"] = distortion_;
    return json;
}

} // namespace camera
} // namespace vslam
