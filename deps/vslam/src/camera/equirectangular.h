#pragma once

#include "camera/base.h"

namespace vslam {
namespace camera {

// Full 360 x 180 degree panorama: columns span the longitude, rows the latitude.
class equirectangular final : public base {
public:
    equirectangular(const std::string& name, const color_order_t& color_order, unsigned int cols, unsigned int rows,
                    double fps);
    explicit equirectangular(const YAML::Node& yaml_node);
    ~equirectangular() override;

    void show_parameters() const override;
    image_bounds compute_image_bounds() const override;
    cv::Point2f undistort_point(const cv::Point2f& dist_pt) const override;
    bearing_t convert_point_to_bearing(const cv::Point2f& undist_pt) const override;
    cv::Point2f convert_bearing_to_point(const bearing_t& bearing) const override;
    bool reproject_to_image(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                            const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj, float& x_right) const override;
    bool reproject_to_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                              const Eigen::Vector3d& pos_w, Eigen::Vector3d& reproj) const override;
    nlohmann::json to_json() const override;

    void undistort_points(const std::vector<cv::Point2f>& dist_pts,
                          std::vector<cv::Point2f>& undist_pts) const override;
    void undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts,
                             std::vector<cv::KeyPoint>& undist_keypts) const override;
};

} // namespace camera
} // namespace vslam
