/*
 * Implements a camera whose raw pixels go through OpenCV's fisheye undistortion and are treated as
 * plain pinhole pixels from then on. Single and batch undistortion all end in undistort_in_place,
 * while bearings and reprojection come from the shared pinhole macros. Reprojection tests against
 * the stored bounds, so a very wide lens gets a capped box instead of one stretched towards
 * infinity.
 */
#include "camera/fisheye.h"

#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "camera/pinhole_common.h"

namespace vslam {
namespace camera {

// fx and fy must not be zero. focal_x_baseline is the focal length times the baseline, so dividing
// it by fx leaves the baseline: 50 / 500 = 0.1.
fisheye::fisheye(const std::string& name, const setup_type_t& setup_type, const color_order_t& color_order,
                 unsigned int cols, unsigned int rows, double fps, double fx, double fy, double cx, double cy, double k1,
                 double k2, double k3, double k4, double focal_x_baseline, double depth_threshold)
    : base(name, setup_type, model_type_t::Fisheye, color_order, cols, rows, fps, focal_x_baseline,
           focal_x_baseline / fx, depth_threshold, 72, 72),
      fx_(fx), fy_(fy), cx_(cx), cy_(cy), inv_fx_(1.0 / fx), inv_fy_(1.0 / fy), k1_(k1), k2_(k2), k3_(k3), k4_(k4) {
    spdlog::debug("CONSTRUCT: camera::fisheye");
    camera_matrix_cv_ = pinhole::camera_matrix_cv(fx, fy, cx, cy);
    dist_coeffs_cv_ = (cv::Mat_<float>(4, 1) << k1, k2, k3, k4);
    camera_matrix_ = pinhole::camera_matrix(fx, fy, cx, cy);
    dist_coeffs_ << k1, k2, k3, k4;
    // Stays last, because compute_image_bounds may undistort points and so needs both cv matrices
    // filled above.
    set_bounds_and_scales();
}

// Braces keep the keys read in order, so the first bad key is the one reported.
fisheye::fisheye(const YAML::Node& yaml_node)
    : fisheye{yaml_node["name"].as<std::string>(), load_setup_type(yaml_node), load_color_order(yaml_node),
              yaml_node["cols"].as<unsigned int>(), yaml_node["rows"].as<unsigned int>(),
              yaml_node["fps"].as<double>(), yaml_node["fx"].as<double>(), yaml_node["fy"].as<double>(),
              yaml_node["cx"].as<double>(), yaml_node["cy"].as<double>(), yaml_node["k1"].as<double>(),
              yaml_node["k2"].as<double>(), yaml_node["k3"].as<double>(), yaml_node["k4"].as<double>(),
              yaml_node["focal_x_baseline"].as<double>(0.0), yaml_node["depth_threshold"].as<double>(40.0)} {}

fisheye::~fisheye() {
    spdlog::debug("DESTRUCT: camera::fisheye");
}

void fisheye::show_parameters() const {
    show_common_parameters();
    pinhole::show_intrinsics(fx_, fy_, cx_, cy_);
    std::cout << "  - k1: " << k1_ << std::endl;
    std::cout << "  - k2: " << k2_ << std::endl;
    std::cout << "  - k3: " << k3_ << std::endl;
    std::cout << "  - k4: " << k4_ << std::endl;
    pinhole::show_bounds(image_bounds_);
}

image_bounds fisheye::compute_image_bounds() const {
    spdlog::debug("compute image bounds");
    if (k1_ == 0 && k2_ == 0 && k3_ == 0 && k4_ == 0) {
        return pinhole::full_image(cols_, rows_);
    }
    // r0 is the distance of pixel (0, 0) from the principal point in focal lengths, compared with
    // pi / 2. For cx = 320 and cy = 240, fx = fy = 300 gives about 1.33 and the corners serve; fx
    // = fy = 200 gives 2.0 and the midpoints are taken.
    const double x0 = (0.0 - cx_) / fx_;
    const double y0 = (0.0 - cy_) / fy_;
    const double r0 = std::sqrt(x0 * x0 + y0 * y0);
    if (r0 <= 1.5707963267948966) {
        return pinhole::undistorted_corner_bounds(*this);
    }
    // Past 90 degrees at the corner: take the edge midpoints, limited to rays 85 degrees off the axis.
    const auto fcx = static_cast<float>(cx_);
    const auto fcy = static_cast<float>(cy_);
    // The order is top, right, left, bottom, and the indices below depend on it.
    const std::vector<cv::KeyPoint> mids = {cv::KeyPoint(fcx, 0.0f, 1.0f),
                                            cv::KeyPoint(static_cast<float>(cols_), fcy, 1.0f),
                                            cv::KeyPoint(0.0f, fcy, 1.0f),
                                            cv::KeyPoint(fcx, static_cast<float>(rows_), 1.0f)};
    std::vector<cv::KeyPoint> undist;
    undistort_keypoints(mids, undist);
    const cv::Point2f top = undist.at(0).pt;
    const cv::Point2f right = undist.at(1).pt;
    const cv::Point2f left = undist.at(2).pt;
    const cv::Point2f bottom = undist.at(3).pt;

    // The divisor is the tangent of 5 degrees, so the limit is about 11.43 focal lengths. With fx
    // = 200 and cx = 320, low_x is near -1966 and high_x near 2606.
    const auto lim_x = static_cast<float>(fx_ / 0.087488663525924);
    const auto lim_y = static_cast<float>(fy_ / 0.087488663525924);
    const auto low_x = static_cast<float>(cx_ - lim_x);
    const auto high_x = static_cast<float>(cx_ + lim_x);
    const auto low_y = static_cast<float>(cy_ - lim_y);
    const auto high_y = static_cast<float>(cy_ + lim_y);

    image_bounds b;
    // Close to or past 90 degrees the left point can come out right of the principal point or
    // extremely far left; both cases fall back to the limit. The other three sides follow the same
    // pattern.
    b.min_x = (left.x > cx_ || left.x < low_x) ? low_x : left.x;
    b.max_x = (right.x < cx_ || right.x > high_x) ? high_x : right.x;
    b.min_y = (top.y > cy_ || top.y < low_y) ? low_y : top.y;
    b.max_y = (bottom.y < cy_ || bottom.y > high_y) ? high_y : bottom.y;
    return b;
}

void fisheye::undistort_in_place(cv::Mat& pts) const {
    // The camera matrix given again as the last argument turns the result back into pixels;
    // without it OpenCV returns normalised coordinates.
    cv::fisheye::undistortPoints(pts, pts, camera_matrix_cv_, dist_coeffs_cv_, cv::Mat(), camera_matrix_cv_);
}

// The macros below define the remaining overrides; false makes a point exactly on the bounds count
// as outside.
VSLAM_PINHOLE_OPENCV_UNDISTORTION(fisheye)

VSLAM_PINHOLE_BEARINGS(fisheye)

VSLAM_PINHOLE_REPROJECTION(fisheye, false)

nlohmann::json fisheye::to_json() const {
    auto json = common_json();
    pinhole::add_intrinsics(json, fx_, fy_, cx_, cy_);
    json["k1"] = k1_;
    json["k2"] = k2_;
    json["k3"] = k3_;
    json["k4"] = k4_;
    return json;
}

} // namespace camera
} // namespace vslam
