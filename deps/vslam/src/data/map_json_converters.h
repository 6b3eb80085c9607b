#pragma once

#include <vector>

#include <Eigen/Core>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

namespace vslam {
namespace data {

// Unit quaternion (x, y, z, w) of a rotation matrix by the trace method.
Eigen::Vector4d rotation_to_quaternion(const Eigen::Matrix3d& rot);
// Unit quaternion [qx, qy, qz, qw].
nlohmann::json convert_rotation_to_json(const Eigen::Matrix3d& rot_cw);
// Raises std::invalid_argument for an array shorter than 4.
Eigen::Matrix3d convert_json_to_rotation(const nlohmann::json& json_rot_cw);

nlohmann::json convert_translation_to_json(const Eigen::Vector3d& trans_cw);
// Raises std::invalid_argument for an array shorter than 3.
Eigen::Vector3d convert_json_to_translation(const nlohmann::json& json_trans_cw);

nlohmann::json convert_keypoints_to_json(const std::vector<cv::KeyPoint>& keypts);
std::vector<cv::KeyPoint> convert_json_to_keypoints(const nlohmann::json& json_keypts);

// Rows of 32 bytes as eight little-endian 32-bit words; raises std::invalid_argument
// for a matrix that is not 8-bit with 32 columns.
nlohmann::json convert_descriptors_to_json(const cv::Mat& descriptors);
cv::Mat convert_json_to_descriptors(const nlohmann::json& json_descriptors);

} // namespace data
} // namespace vslam
