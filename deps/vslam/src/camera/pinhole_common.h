/*
 * Holds the arithmetic that turns undistorted pixels into unit bearings and world points into
 * pixels, as free functions that take the intrinsics and bounds as arguments and keep no state.
 * The macros at the end wrap these functions into class members, reading fx_, fy_, cx_, cy_,
 * image_bounds_ and focal_x_baseline_ of the model. They name pinhole:: without a prefix, so they
 * must be expanded inside vslam::camera. Batch undistortion copies positions into one matrix, lets
 * the model's callable change it in place and copies the result out.
 */
#pragma once

// Pieces the perspective, fisheye and radial-division models share: the pinhole
// projection of the undistorted image, the corner bounds and the batch form of
// an OpenCV undistortion.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include <Eigen/Core>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "camera/base.h"

namespace vslam {
namespace camera {
namespace pinhole {

// Builds the ray (x, y, 1) through the pixel and scales it to unit length, so z is positive for
// finite input. With fx = fy = 500, cx = 320, cy = 240, the pixel (820, 240) gives x = 1, y = 0, n
// = 1.414 and the bearing (0.707, 0, 0.707).
inline bearing_t point_to_bearing(const cv::Point2f& p, double fx, double fy, double cx, double cy) {
    const double x = (p.x - cx) / fx;
    const double y = (p.y - cy) / fy;
    const double n = std::sqrt(x * x + y * y + 1.0);
    return bearing_t(x / n, y / n, 1.0 / n);
}

// Dividing by z cancels the length, so b need not be a unit vector. z must not be zero, and a ray
// with negative z lands on the same pixel as its opposite, so callers have to check the direction
// themselves.
inline cv::Point2f bearing_to_point(const bearing_t& b, double fx, double fy, double cx, double cy) {
    return cv::Point2f(static_cast<float>(b(0) / b(2) * fx + cx), static_cast<float>(b(1) / b(2) * fy + cy));
}

inline bool inside(const image_bounds& bounds, double u, double v, bool inclusive) {
    // With bounds 0 to 640, u = 640 is inside here and outside in the strict test below. The forms
    // also differ on NaN: each comparison is false, so this negated one yields true and the strict
    // one false. Rewriting either changes that.
    if (inclusive) {
        return !(bounds.min_x > u || u > bounds.max_x || bounds.min_y > v || v > bounds.max_y);
    }
    return bounds.min_x < u && u < bounds.max_x && bounds.min_y < v && v < bounds.max_y;
}

// Projects into the image; false for points at or behind the camera plane (outputs untouched).
inline bool reproject(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw, const Eigen::Vector3d& pos_w,
                      double fx, double fy, double cx, double cy, double focal_x_baseline,
                      const image_bounds& bounds, bool inclusive, Eigen::Vector2d& reproj, float& x_right) {
    const Eigen::Vector3d p_c = rot_cw * pos_w + trans_cw;
    // This test also keeps the division below away from zero depth.
    if (p_c(2) <= 0.0) {
        return false;
    }
    const double z_inv = 1.0 / p_c(2);
    // For the camera-frame point (1, 0, 2) with fx = 500 and cx = 320 this gives 500 * 1 / 2 + 320
    // = 570.
    reproj(0) = fx * p_c(0) * z_inv + cx;
    reproj(1) = fy * p_c(1) * z_inv + cy;
    // The column in the right stereo image is the left one minus the disparity: with
    // focal_x_baseline = 50 and depth 2, 570 - 25 = 545. A zero focal_x_baseline makes it equal to
    // the left column.
    x_right = static_cast<float>(reproj(0) - focal_x_baseline * z_inv);
    // Both outputs are already written here, so a point in front of the camera but outside the
    // bounds returns false with its pixel filled in.
    return inside(bounds, reproj(0), reproj(1), inclusive);
}

// The camera-frame point, made a unit bearing. With the strict test every point in front is
// normalised; with the inclusive one only a visible point is.
inline bool reproject_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                              const Eigen::Vector3d& pos_w, double fx, double fy, double cx, double cy,
                              const image_bounds& bounds, bool inclusive, Eigen::Vector3d& reproj) {
    // Written before the depth test, so for a point at or behind the camera plane the caller gets
    // false and the raw camera-frame point, not a unit vector.
    reproj = rot_cw * pos_w + trans_cw;
    if (reproj(2) <= 0.0) {
        return false;
    }
    const double z_inv = 1.0 / reproj(2);
    // The same projection and bounds test as in reproject, so the two agree on which points are
    // visible; change them together.
    const bool visible = inside(bounds, fx * reproj(0) * z_inv + cx, fy * reproj(1) * z_inv + cy, inclusive);
    if (visible || !inclusive) {
        reproj.normalize();
    }
    return visible;
}

inline void show_intrinsics(double fx, double fy, double cx, double cy) {
    std::cout << "  - fx: " << fx << std::endl;
    std::cout << "  - fy: " << fy << std::endl;
    std::cout << "  - cx: " << cx << std::endl;
    std::cout << "  - cy: " << cy << std::endl;
}

inline void show_bounds(const image_bounds& b) {
    std::cout << "  - min x: " << b.min_x << std::endl;
    std::cout << "  - max x: " << b.max_x << std::endl;
    std::cout << "  - min y: " << b.min_y << std::endl;
    std::cout << "  - max y: " << b.max_y << std::endl;
}

// Adds to the object the caller has already filled; an existing key of the same name is
// overwritten.
inline void add_intrinsics(nlohmann::json& json, double fx, double fy, double cx, double cy) {
    json["fx"] = fx;
    json["fy"] = fy;
    json["cx"] = cx;
    json["cy"] = cy;
}

// The order is top left, top right, bottom left, bottom right, and bounds_from_corners picks its
// entries by these positions. The coordinates reach cols and rows themselves, not the last pixel
// index, to match full_image.
inline std::vector<cv::KeyPoint> corner_keypoints(unsigned int cols, unsigned int rows) {
    const auto c = static_cast<float>(cols);
    const auto r = static_cast<float>(rows);
    return {cv::KeyPoint(0.0f, 0.0f, 1.0f), cv::KeyPoint(c, 0.0f, 1.0f), cv::KeyPoint(0.0f, r, 1.0f),
            cv::KeyPoint(c, r, 1.0f)};
}

// Takes the outermost value of the two corners on each side, so the box encloses all four. If the
// left corners undistort to x = -40 and x = -35, min_x is -40. The list needs four entries in the
// order of corner_keypoints; with fewer, at() throws.
inline image_bounds bounds_from_corners(const std::vector<cv::KeyPoint>& u) {
    image_bounds b;
    b.min_x = std::min(u.at(2).pt.x, u.at(0).pt.x);
    b.max_x = std::max(u.at(3).pt.x, u.at(1).pt.x);
    b.min_y = std::min(u.at(1).pt.y, u.at(0).pt.y);
    b.max_y = std::max(u.at(3).pt.y, u.at(2).pt.y);
    return b;
}

// Bounds from the model's own undistortion of the four image corners.
inline image_bounds undistorted_corner_bounds(const base& camera) {
    std::vector<cv::KeyPoint> undist;
    // This virtual call runs the model's own lens correction, so a model has to set whatever its
    // undistortion reads before it asks for these bounds.
    camera.undistort_keypoints(corner_keypoints(camera.cols_, camera.rows_), undist);
    return bounds_from_corners(undist);
}

inline image_bounds full_image(unsigned int cols, unsigned int rows) {
    return image_bounds{0.0f, static_cast<float>(cols), 0.0f, static_cast<float>(rows)};
}

inline cv::Mat camera_matrix_cv(double fx, double fy, double cx, double cy) {
    // Stored in single precision, so the values can differ slightly from the double fields of the
    // models.
    return (cv::Mat_<float>(3, 3) << fx, 0, cx, 0, fy, cy, 0, 0, 1);
}

inline Eigen::Matrix3d camera_matrix(double fx, double fy, double cx, double cy) {
    Eigen::Matrix3d m;
    // Eigen's comma initialiser fills row by row whatever the storage order, so this reads like
    // the written matrix.
    m << fx, 0, cx, 0, fy, cy, 0, 0, 1;
    return m;
}

// Runs one in-place OpenCV undistortion over all positions: mat is N x 1, two channels.
template <typename Undistort>
cv::Mat undistort_all(const std::vector<cv::Point2f>& pts, Undistort undistort) {
    // Two float columns first, one row per point, so the positions can be written by plain row and
    // column index.
    cv::Mat mat(static_cast<int>(pts.size()), 2, CV_32F);
    for (int i = 0; i < mat.rows; ++i) {
        mat.at<float>(i, 0) = pts[i].x;
        mat.at<float>(i, 1) = pts[i].y;
    }
    // reshape only changes the header, not the data: N x 2 with one channel becomes N x 1 with
    // two, a layout OpenCV reads as a list of points. The second reshape undoes it, so callers can
    // index x as column 0 and y as column 1.
    mat = mat.reshape(2);
    undistort(mat);
    return mat.reshape(1);
}

template <typename Undistort>
void undistort_points(const std::vector<cv::Point2f>& dist_pts, std::vector<cv::Point2f>& undist_pts,
                      Undistort undistort) {
    // Empty input gives empty output and never reaches the undistortion call.
    if (dist_pts.empty()) {
        undist_pts.clear();
        return;
    }
    // All input is copied into the matrix before the output is touched, so both arguments may be
    // the same vector. undistort_keypoints relies on this when it passes pts twice.
    const cv::Mat mat = undistort_all(dist_pts, undistort);
    undist_pts.resize(dist_pts.size());
    for (int i = 0; i < mat.rows; ++i) {
        undist_pts[i] = cv::Point2f(mat.at<float>(i, 0), mat.at<float>(i, 1));
    }
}

template <typename Undistort>
void undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts, std::vector<cv::KeyPoint>& undist_keypts,
                         Undistort undistort) {
    // Positions are pulled out first, which lets the whole batch go through one call and lets
    // input and output be the same vector.
    std::vector<cv::Point2f> pts(dist_keypts.size());
    for (std::size_t i = 0; i < dist_keypts.size(); ++i) {
        pts[i] = dist_keypts[i].pt;
    }
    undistort_points(pts, pts, undistort);
    undist_keypts.resize(dist_keypts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // Only position, angle, size and octave are written. The other KeyPoint fields keep what
        // the output entry already held, or the default value in entries that resize has just
        // added.
        undist_keypts[i].pt = pts[i];
        undist_keypts[i].angle = dist_keypts[i].angle;
        undist_keypts[i].size = dist_keypts[i].size;
        undist_keypts[i].octave = dist_keypts[i].octave;
    }
}

} // namespace pinhole
} // namespace camera
} // namespace vslam

// Member definitions of a pinhole-family model: bearings and back through fx_, fy_, cx_, cy_.
#define VSLAM_PINHOLE_BEARINGS(model)                                                                  \
    bearing_t model::convert_point_to_bearing(const cv::Point2f& undist_pt) const {                    \
        return pinhole::point_to_bearing(undist_pt, fx_, fy_, cx_, cy_);                               \
    }                                                                                                  \
    cv::Point2f model::convert_bearing_to_point(const bearing_t& bearing) const {                      \
        return pinhole::bearing_to_point(bearing, fx_, fy_, cx_, cy_);                                 \
    }

// Reprojection of a pinhole-family model; `inclusive` says whether the bounds count as inside.
#define VSLAM_PINHOLE_REPROJECTION(model, inclusive)                                                   \
    bool model::reproject_to_image(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,     \
                                   const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj,              \
                                   float& x_right) const {                                             \
        return pinhole::reproject(rot_cw, trans_cw, pos_w, fx_, fy_, cx_, cy_, focal_x_baseline_,      \
                                  image_bounds_, inclusive, reproj, x_right);                          \
    }                                                                                                  \
    bool model::reproject_to_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,   \
                                     const Eigen::Vector3d& pos_w, Eigen::Vector3d& reproj) const {    \
        return pinhole::reproject_bearing(rot_cw, trans_cw, pos_w, fx_, fy_, cx_, cy_, image_bounds_,  \
                                          inclusive, reproj);                                          \
    }

// Single and batch undistortion of a model through its in-place OpenCV call undistort_in_place.
#define VSLAM_PINHOLE_OPENCV_UNDISTORTION(model)                                                       \
    cv::Point2f model::undistort_point(const cv::Point2f& dist_pt) const {                             \
        const cv::Mat mat = pinhole::undistort_all({dist_pt}, [this](cv::Mat& m) { undistort_in_place(m); }); \
        return cv::Point2f(mat.at<float>(0, 0), mat.at<float>(0, 1));                                  \
    }                                                                                                  \
    void model::undistort_points(const std::vector<cv::Point2f>& dist_pts,                             \
                                 std::vector<cv::Point2f>& undist_pts) const {                         \
        pinhole::undistort_points(dist_pts, undist_pts, [this](cv::Mat& m) { undistort_in_place(m); }); \
    }                                                                                                  \
    void model::undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts,                      \
                                    std::vector<cv::KeyPoint>& undist_keypts) const {                  \
        pinhole::undistort_keypoints(dist_keypts, undist_keypts,                                       \
                                     [this](cv::Mat& m) { undistort_in_place(m); });                   \
    }
