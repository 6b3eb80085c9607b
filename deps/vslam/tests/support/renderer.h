#pragma once

#include <cstdint>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "projection.h"
#include "scene.h"

namespace vslam_test {

// Noise added to a render: Gaussian grey levels from a seed; sigma 0 gives none.
struct render_noise {
    double sigma = 0.0;
    std::uint32_t seed = 0;
};

// 8-bit grey images of the scene seen from the camera-from-world pose.
cv::Mat render_equirectangular(const scene& world, const Eigen::Matrix4d& pose_cw, int cols, int rows,
                               const render_noise& noise = {});
cv::Mat render_pinhole(const scene& world, const Eigen::Matrix4d& pose_cw, int cols, int rows,
                       const pinhole_intrinsics& intrinsics, const render_noise& noise = {});
cv::Mat render_fisheye(const scene& world, const Eigen::Matrix4d& pose_cw, int cols, int rows,
                       const fisheye_intrinsics& intrinsics, const render_noise& noise = {});

} // namespace vslam_test
