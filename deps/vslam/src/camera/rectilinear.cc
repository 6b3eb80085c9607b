#include "camera/rectilinear.h"

#include <iostream>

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
    dist_coeffs_cv_ = (cv::Mat_<float>(5, 1) << k1, k2, p1, p2, k3);
    camera_matrix_ = pinhole::camera_matrix(fx, fy, cx, cy);
    dist_coeffs_ << k1, k2, p1, p2, k3;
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
    std::cout << "  - fx: " << fx_ << std::endl;
    std::cout << "  - fy: " << fy_ << std::endl;
    std::cout << "  - cx: " << cx_ << std::endl;
    std::cout << "  - cy: " << cy_ << std::endl;
    std::cout << "  - k1: " << k1_ << std::endl;
    std::cout << "  - k2: " << k2_ << std::endl;
    std::cout << "  - p1: " << p1_ << std::endl;
    std::cout << "  - p2: " << p2_ << std::endl;
    std::cout << "  - k3: " << k3_ << std::endl;
    std::cout << "  - min x: " << image_bounds_.min_x << std::endl;
    std::cout << "  - max x: " << image_bounds_.max_x << std::endl;
    std::cout << "  - min y: " << image_bounds_.min_y << std::endl;
    std::cout << "  - max y: " << image_bounds_.max_y << std::endl;
}

image_bounds perspective::compute_image_bounds() const {
    spdlog::debug("compute image bounds");
    if (k1_ == 0 && k2_ == 0 && p1_ == 0 && p2_ == 0 && k3_ == 0) {
        return pinhole::full_image(cols_, rows_);
    }
    std::vector<cv::KeyPoint> undist;
    undistort_keypoints(pinhole::corner_keypoints(cols_, rows_), undist);
    return pinhole::bounds_from_corners(undist);
}

void perspective::undistort_in_place(cv::Mat& pts) const {
    cv::undistortPoints(pts, pts, camera_matrix_cv_, dist_coeffs_cv_, cv::Mat(), camera_matrix_cv_,
                        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 20, 1e-6));
}

cv::Point2f perspective::undistort_point(const cv::Point2f& dist_pt) const {
    const cv::Mat mat = pinhole::undistort_all({dist_pt}, [this](cv::Mat& m) { undistort_in_place(m); });
    return cv::Point2f(mat.at<float>(0, 0), mat.at<float>(0, 1));
}

void perspective::undistort_points(const std::vector<cv::Point2f>& dist_pts,
                                   std::vector<cv::Point2f>& undist_pts) const {
    pinhole::undistort_points(dist_pts, undist_pts, [this](cv::Mat& m) { undistort_in_place(m); });
}

void perspective::undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts,
                                      std::vector<cv::KeyPoint>& undist_keypts) const {
    pinhole::undistort_keypoints(dist_keypts, undist_keypts, [this](cv::Mat& m) { undistort_in_place(m); });
}

bearing_t perspective::convert_point_to_bearing(const cv::Point2f& undist_pt) const {
    return pinhole::point_to_bearing(undist_pt, fx_, fy_, cx_, cy_);
}

cv::Point2f perspective::convert_bearing_to_point(const bearing_t& bearing) const {
    return pinhole::bearing_to_point(bearing, fx_, fy_, cx_, cy_);
}

bool perspective::reproject_to_image(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                     const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj, float& x_right) const {
    return pinhole::reproject(rot_cw, trans_cw, pos_w, fx_, fy_, cx_, cy_, focal_x_baseline_, image_bounds_, reproj,
                              x_right);
}

bool perspective::reproject_to_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                       const Eigen::Vector3d& pos_w, Eigen::Vector3d& reproj) const {
    return pinhole::reproject_bearing(rot_cw, trans_cw, pos_w, fx_, fy_, cx_, cy_, image_bounds_, reproj);
}

nlohmann::json perspective::to_json() const {
    auto json = common_json();
    json["fx"] = fx_;
    json["fy"] = fy_;
    json["cx"] = cx_;
    json["cy"] = cy_;
    json["k1"] = k1_;
    json["k2"] = k2_;
    json["p1"] = p1_;
    json["p2"] = p2_;
    json["k3"] = k3_;
    return json;
}

} // namespace camera
} // namespace vslam
