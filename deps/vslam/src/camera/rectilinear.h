/*
 * Declares a camera that corrects lens distortion on raw pixels and does its geometry on the
 * undistorted image. Intrinsics and coefficients are fixed at construction, and the matrices
 * beside them repeat the same numbers for OpenCV and Eigen.
 */
#pragma once

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

#include "camera/base.h"

namespace vslam {
namespace camera {

// Pinhole camera with radial-tangential lens distortion (k1, k2, p1, p2, k3).
class perspective final : public base {
public:
    perspective(const std::string& name, const setup_type_t& setup_type, const color_order_t& color_order,
                unsigned int cols, unsigned int rows, double fps, double fx, double fy, double cx, double cy,
                double k1, double k2, double p1, double p2, double k3, double focal_x_baseline,
                double depth_threshold);
    explicit perspective(const YAML::Node& yaml_node);
    ~perspective() override;

    void show_parameters() const override;
    image_bounds compute_image_bounds() const override;
    // Takes a raw pixel and returns an undistorted one, the kind that convert_point_to_bearing
    // expects.
    cv::Point2f undistort_point(const cv::Point2f& dist_pt) const override;
    bearing_t convert_point_to_bearing(const cv::Point2f& undist_pt) const override;
    cv::Point2f convert_bearing_to_point(const bearing_t& bearing) const override;
    // False means behind the camera or outside the undistorted bounds; only in the first case are
    // the outputs left alone.
    bool reproject_to_image(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                            const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj, float& x_right) const override;
    bool reproject_to_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                              const Eigen::Vector3d& pos_w, Eigen::Vector3d& reproj) const override;
    nlohmann::json to_json() const override;

    void undistort_points(const std::vector<cv::Point2f>& dist_pts,
                          std::vector<cv::Point2f>& undist_pts) const override;
    // Input and output may be the same vector.
    void undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts,
                             std::vector<cv::KeyPoint>& undist_keypts) const override;

    // The const fields rule out assigning one camera to another, so the bounds derived from them
    // cannot go stale that way.
    const double fx_;
    const double fy_;
    const double cx_;
    const double cy_;
    const double inv_fx_;
    const double inv_fy_;
    const double k1_;
    const double k2_;
    const double p1_;
    const double p2_;
    const double k3_;
    cv::Mat camera_matrix_cv_;
    Eigen::Matrix3d camera_matrix_;
    // Holds the coefficients as k1, k2, p1, p2, k3, the order OpenCV expects.
    cv::Mat dist_coeffs_cv_;
    Eigen::Matrix<double, 5, 1> dist_coeffs_;

private:
    // Overwrites pts, an N x 1 matrix of two-channel floats, with undistorted pixels.
    void undistort_in_place(cv::Mat& pts) const;
};

} // namespace camera
} // namespace vslam
