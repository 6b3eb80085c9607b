/*
 * Implements a pinhole camera whose raw pixels are corrected by OpenCV's iterative undistortion
 * and then used as ideal pinhole pixels. The constructor fills the matrices and sets the bounds
 * from them; afterwards undistortion reads the OpenCV copies, while bearings and reprojection use
 * the double fields through the shared macros. The caller must undistort a pixel before asking for
 * its bearing, as the conversion itself ignores the lens.
 */
#include "camera/rectilinear.h"

#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "camera/pinhole_common.h"

namespace vslam {
namespace camera {

perspective::perspective(const std::string& name, const setup_type_t& setup_type, const color_order_t& color_order,
                         unsigned int cols, unsigned int rows, double fps, double fx, double fy, double cx, double cy,
                         double k1, double k2, double p1, double p2, double k3, double focal_x_baseline,
                         double depth_threshold)
    : base(name, setup_type, model_type_t::Perspective, color_order, cols, rows, fps, focal_x_baseline,
           focal_x_baseline / fx, depth_threshold, 72, 72),
      fx_(fx), fy_(fy), cx_(cx), cy_(cy), inv_fx_(1.0 / fx), inv_fy_(1.0 / fy), k1_(k1), k2_(k2), p1_(p1), p2_(p2),
      k3_(k3) {
    spdlog::debug("CONSTRUCT: camera::perspective");
    camera_matrix_cv_ = pinhole::camera_matrix_cv(fx, fy, cx, cy);
    // OpenCV fixes this order, with k3 after the tangential pair. Moving k3 next to k2 would make
    // it act as a tangential term.
    dist_coeffs_cv_ = (cv::Mat_<float>(5, 1) << k1, k2, p1, p2, k3);
    camera_matrix_ = pinhole::camera_matrix(fx, fy, cx, cy);
    dist_coeffs_ << k1, k2, p1, p2, k3;
    // Runs once the matrices are filled, because the bounds of a distorted lens come from
    // undistorting the corners with them.
    set_bounds_and_scales();
}

// Braces keep the keys read in order, so the first bad key is the one reported.
perspective::perspective(const YAML::Node& yaml_node)
    : perspective{yaml_node["name"].as<std::string>(), load_setup_type(yaml_node), load_color_order(yaml_node),
                  yaml_node["cols"].as<unsigned int>(), yaml_node["rows"].as<unsigned int>(),
                  yaml_node["fps"].as<double>(), yaml_node["fx"].as<double>(), yaml_node["fy"].as<double>(),
                  yaml_node["cx"].as<double>(), yaml_node["cy"].as<double>(), yaml_node["k1"].as<double>(),
                  yaml_node["k2"].as<double>(), yaml_node["p1"].as<double>(), yaml_node["p2"].as<double>(),
                  yaml_node["k3"].as<double>(), yaml_node["focal_x_baseline"].as<double>(0.0),
                  yaml_node["depth_threshold"].as<double>(40.0)} {}

perspective::~perspective() {
    spdlog::debug("DESTRUCT: camera::perspective");
}

void perspective::show_parameters() const {
    show_common_parameters();
    pinhole::show_intrinsics(fx_, fy_, cx_, cy_);
    std::cout << "  - k1: " << k1_ << std::endl;
    std::cout << "  - k2: " << k2_ << std::endl;
    std::cout << "  - p1: " << p1_ << std::endl;
    std::cout << "  - p2: " << p2_ << std::endl;
    std::cout << "  - k3: " << k3_ << std::endl;
    pinhole::show_bounds(image_bounds_);
}

image_bounds perspective::compute_image_bounds() const {
    spdlog::debug("compute image bounds");
    // The shortcut needs all five coefficients to be exactly zero; then undistortion changes
    // nothing and the image rectangle itself is the result.
    if (k1_ == 0 && k2_ == 0 && p1_ == 0 && p2_ == 0 && k3_ == 0) {
        return pinhole::full_image(cols_, rows_);
    }
    return pinhole::undistorted_corner_bounds(*this);
}

void perspective::undistort_in_place(cv::Mat& pts) const {
    // The empty matrix means no rotation, and repeating the camera matrix returns pixels instead
    // of normalised coordinates. Inverting the distortion has no closed form, so OpenCV iterates,
    // stopping after 20 rounds or once the error drops below 1e-6, whichever comes first.
    cv::undistortPoints(pts, pts, camera_matrix_cv_, dist_coeffs_cv_, cv::Mat(), camera_matrix_cv_,
                        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 20, 1e-6));
}

// Reprojection is strict here: a point exactly on the bounds is reported as not visible.
VSLAM_PINHOLE_OPENCV_UNDISTORTION(perspective)

VSLAM_PINHOLE_BEARINGS(perspective)

VSLAM_PINHOLE_REPROJECTION(perspective, false)

nlohmann::json perspective::to_json() const {
    // The shared entries come first, then the lens values under the same key names that the YAML
    // constructor reads.
    auto json = common_json();
    pinhole::add_intrinsics(json, fx_, fy_, cx_, cy_);
    json["k1"] = k1_;
    json["k2"] = k2_;
    json["p1"] = p1_;
    json["p2"] = p2_;
    json["k3"] = k3_;
    return json;
}

} // namespace camera
} // namespace vslam
