#include "camera/radial_division.h"

#include <iostream>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "camera/pinhole_common.h"

namespace vslam {
namespace camera {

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
    std::cout << "  - fx: " << fx_ << std::endl;
    std::cout << "  - fy: " << fy_ << std::endl;
    std::cout << "  - cx: " << cx_ << std::endl;
    std::cout << "  - cy: " << cy_ << std::endl;
    std::cout << "  - distortion: " << distortion_ << std::endl;
    std::cout << "  - min x: " << image_bounds_.min_x << std::endl;
    std::cout << "  - max x: " << image_bounds_.max_x << std::endl;
    std::cout << "  - min y: " << image_bounds_.min_y << std::endl;
    std::cout << "  - max y: " << image_bounds_.max_y << std::endl;
}

image_bounds radial_division::compute_image_bounds() const {
    spdlog::debug("compute image bounds");
    if (distortion_ == 0) {
        return pinhole::full_image(cols_, rows_);
    }
    std::vector<cv::KeyPoint> undist;
    undistort_keypoints(pinhole::corner_keypoints(cols_, rows_), undist);
    return pinhole::bounds_from_corners(undist);
}

cv::Point2f radial_division::undistort_point(const cv::Point2f& dist_pt) const {
    const double x = (dist_pt.x - cx_) / fx_;
    const double y = (dist_pt.y - cy_) / fy_;
    const double d = (x * x + y * y) * distortion_ + 1.0;
    return cv::Point2f(static_cast<float>(x / d * fx_ + cx_), static_cast<float>(y / d * fy_ + cy_));
}

bearing_t radial_division::convert_point_to_bearing(const cv::Point2f& undist_pt) const {
    return pinhole::point_to_bearing(undist_pt, fx_, fy_, cx_, cy_);
}

cv::Point2f radial_division::convert_bearing_to_point(const bearing_t& bearing) const {
    return pinhole::bearing_to_point(bearing, fx_, fy_, cx_, cy_);
}

namespace {

bool inside_inclusive(const image_bounds& b, double u, double v) {
    return !(b.min_x > u || u > b.max_x || b.min_y > v || v > b.max_y);
}

} // namespace

bool radial_division::reproject_to_image(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                         const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj,
                                         float& x_right) const {
    const Eigen::Vector3d p_c = rot_cw * pos_w + trans_cw;
    if (p_c(2) <= 0.0) {
        return false;
    }
    const double z_inv = 1.0 / p_c(2);
    reproj(0) = fx_ * p_c(0) * z_inv + cx_;
    reproj(1) = fy_ * p_c(1) * z_inv + cy_;
    x_right = static_cast<float>(reproj(0) - focal_x_baseline_ * z_inv);
    return inside_inclusive(image_bounds_, reproj(0), reproj(1));
}

bool radial_division::reproject_to_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                           const Eigen::Vector3d& pos_w, Eigen::Vector3d& reproj) const {
    reproj = rot_cw * pos_w + trans_cw;
    if (reproj(2) <= 0.0) {
        return false;
    }
    const double z_inv = 1.0 / reproj(2);
    const double u = fx_ * reproj(0) * z_inv + cx_;
    const double v = fy_ * reproj(1) * z_inv + cy_;
    if (!inside_inclusive(image_bounds_, u, v)) {
        return false;
    }
    reproj.normalize();
    return true;
}

nlohmann::json radial_division::to_json() const {
    auto json = common_json();
    json["fx"] = fx_;
    json["fy"] = fy_;
    json["cx"] = cx_;
    json["cy"] = cy_;
    json["distortion"] = distortion_;
    return json;
}

} // namespace camera
} // namespace vslam
