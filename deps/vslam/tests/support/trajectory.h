#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>

namespace vslam_test {

// Ground truth of one frame: timestamp and camera-from-world pose.
struct frame_truth {
    double timestamp;
    Eigen::Matrix4d pose_cw;
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};
using trajectory = std::vector<frame_truth, Eigen::aligned_allocator<frame_truth>>;

// Camera-from-world pose of a camera at centre (world) with world-from-camera rotation rot_wc.
Eigen::Matrix4d pose_from(const Eigen::Matrix3d& rot_wc, const Eigen::Vector3d& centre);
Eigen::Vector3d camera_centre(const Eigen::Matrix4d& pose_cw);

// A walk forward across the room with a handheld shake of the given amplitude (radians and metres).
trajectory handheld_walk(int num_frames, double fps, std::uint32_t seed, double shake = 0.01);
// Turning in place about the vertical axis, one full turn over the frames.
trajectory pure_rotation(int num_frames, double fps);
// A circle of the given radius that comes back to its start.
trajectory closed_loop(int num_frames, double fps, double radius = 1.5);
// A walk whose second half starts again at an earlier place of the first half.
trajectory cut_back(int num_frames, double fps, std::uint32_t seed);

} // namespace vslam_test
