/*
 * Maps between the pixels of a full panorama and unit bearings, with x to the right, y down and z
 * forward at the image centre. Camera-frame points are scaled to unit length and go through
 * pixel_of; the way back takes the sine and cosine of longitude and latitude, which bearing_of
 * joins. There is no lens to correct, so the undistortion methods hand their input back, and
 * reprojection reports success for any point.
 */
#include "camera/equirectangular.h"

#include <cmath>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

namespace vslam {
namespace camera {

namespace {
constexpr double pi = 3.141592653589793;

// The pixel of a unit bearing; pixel indices name pixel centres.
Eigen::Vector2d pixel_of(const Eigen::Vector3d& b, double cols, double rows) {
    // atan2 accepts any length, but asin needs b(1) within [-1, 1], so b must be a unit vector or
    // zero. On a 1000 x 500 image the forward ray (0, 0, 1) gives (0.5 * 1000 - 0.5, 0.5 * 500 -
    // 0.5) = (499.5, 249.5).
    return {(std::atan2(b(0), b(2)) / (2.0 * pi) + 0.5) * cols - 0.5, (std::asin(b(1)) / pi + 0.5) * rows - 0.5};
}
} // namespace

// The three zeros stand where the pinhole models pass focal_x_baseline, the baseline and the depth
// threshold, as this model is fixed to monocular.
equirectangular::equirectangular(const std::string& name, const color_order_t& color_order, unsigned int cols,
                                 unsigned int rows, double fps)
    : base(name, setup_type_t::Monocular, model_type_t::Equirectangular, color_order, cols, rows, fps, 0.0, 0.0, 0.0,
           72, 72) {
    spdlog::debug("CONSTRUCT: camera::equirectangular");
    set_bounds_and_scales();
}

// Braces keep the keys read in order, so the first bad key is the one reported.
equirectangular::equirectangular(const YAML::Node& yaml_node)
    : equirectangular{yaml_node["name"].as<std::string>(), load_color_order(yaml_node),
                      yaml_node["cols"].as<unsigned int>(), yaml_node["rows"].as<unsigned int>(),
                      yaml_node["fps"].as<double>()} {}

equirectangular::~equirectangular() {
    spdlog::debug("DESTRUCT: camera::equirectangular");
}

void equirectangular::show_parameters() const {
    show_common_parameters();
}

image_bounds equirectangular::compute_image_bounds() const {
    spdlog::debug("compute image bounds");
    return image_bounds{0.0f, static_cast<float>(cols_), 0.0f, static_cast<float>(rows_)};
}

cv::Point2f equirectangular::undistort_point(const cv::Point2f& dist_pt) const {
    return dist_pt;
}

equirectangular::sin_cos equirectangular::longitude_of(float x) const {
    // Pixel indices name pixel centres: pixel 0 spans [0, 1) of the panorama's width.
    const float u = (x + 0.5f) / static_cast<float>(cols_);
    // u = 0.5 looks straight ahead. With 1000 columns, x = 749.5 gives u = 0.75 and a longitude of
    // pi / 2, the +x direction.
    const double lon = (u - 0.5) * (2.0 * pi);
    return {std::sin(lon), std::cos(lon)};
}

equirectangular::sin_cos equirectangular::latitude_of(float y) const {
    const float v = (y + 0.5f) / static_cast<float>(rows_);
    // The sign flips because rows grow downwards while latitude grows upwards. bearing_of negates
    // the sine again, so the lower rows get a positive y.
    const double lat = (v - 0.5) * (-pi);
    return {std::sin(lat), std::cos(lat)};
}

bearing_t equirectangular::convert_point_to_bearing(const cv::Point2f& undist_pt) const {
    return bearing_of(longitude_of(undist_pt.x), latitude_of(undist_pt.y));
}

cv::Point2f equirectangular::convert_bearing_to_point(const bearing_t& bearing) const {
    // The bearing is used as given, without normalising, so the caller must pass unit length.
    const Eigen::Vector2d p = pixel_of(bearing, cols_, rows_);
    return cv::Point2f(static_cast<float>(p(0)), static_cast<float>(p(1)));
}

namespace {

Eigen::Vector3d unit_or_zero(const Eigen::Vector3d& p) {
    const double sq = p.squaredNorm();
    // The zero vector is returned as it is to avoid 0 / 0. pixel_of then puts it at the image
    // centre, since atan2(0, 0) and asin(0) are both 0.
    return sq > 0.0 ? Eigen::Vector3d(p / std::sqrt(sq)) : p;
}

} // namespace

bool equirectangular::reproject_to_image(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                         const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj,
                                         float& x_right) const {
    const Eigen::Vector3d b = unit_or_zero(rot_cw * pos_w + trans_cw);
    reproj = pixel_of(b, cols_, rows_);
    x_right = 0.0f;
    return true;
}

bool equirectangular::reproject_to_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                           const Eigen::Vector3d& pos_w, Eigen::Vector3d& reproj) const {
    reproj = unit_or_zero(rot_cw * pos_w + trans_cw);
    return true;
}

nlohmann::json equirectangular::to_json() const {
    return common_json();
}

void equirectangular::undistort_points(const std::vector<cv::Point2f>& dist_pts,
                                       std::vector<cv::Point2f>& undist_pts) const {
    // Both arguments may be the same vector, which is then left as it is.
    if (&dist_pts != &undist_pts) {
        undist_pts = dist_pts;
    }
}

void equirectangular::undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts,
                                          std::vector<cv::KeyPoint>& undist_keypts) const {
    if (&dist_keypts != &undist_keypts) {
        undist_keypts = dist_keypts;
    }
}

} // namespace camera
} // namespace vslam
