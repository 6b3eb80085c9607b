/*
 * Generates ground-truth camera paths for synthetic sequences. Each generator works out a
 * world-from-camera rotation and a centre per frame, and pose_from turns them into the stored
 * camera-from-world pose; camera_centre undoes that step. cut_back instead replays poses taken
 * from handheld_walk.
 */
#include "trajectory.h"

#include <cmath>
#include <random>

#include <Eigen/Geometry>

namespace vslam_test {

Eigen::Matrix4d pose_from(const Eigen::Matrix3d& rot_wc, const Eigen::Vector3d& centre) {
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.block<3, 3>(0, 0) = rot_wc.transpose();
    // A world point X maps to R^T (X - centre), so the translation is -R^T centre. With no
    // rotation, a centre at (1, 0, 0) gives (-1, 0, 0).
    pose.block<3, 1>(0, 3) = -rot_wc.transpose() * centre;
    return pose;
}

Eigen::Vector3d camera_centre(const Eigen::Matrix4d& pose_cw) {
    return -pose_cw.block<3, 3>(0, 0).transpose() * pose_cw.block<3, 1>(0, 3);
}

namespace {

Eigen::Matrix3d yaw_pitch_roll(double yaw, double pitch, double roll) {
    // y points down, so a yaw turns about y.
    return (Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitY()) * Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitX())
            * Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitZ()))
        .toRotationMatrix();
}

// Smooth shake: a few sines with seeded phases.
struct shake_signal {
    explicit shake_signal(std::uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 2.0 * M_PI);
        for (auto& p : phases) {
            p = u(rng);
        }
    }
    double at(int channel, double t) const {
        // Channels run from 0 to 5, since each also reads the phase six places on. The sum stays
        // within 1.5, so a shake of 0.01 moves a value by at most 0.015.
        return std::sin(2.1 * t + phases[channel]) + 0.5 * std::sin(5.3 * t + phases[channel + 6]);
    }
    double phases[12];
};

} // namespace

trajectory handheld_walk(int num_frames, double fps, std::uint32_t seed, double shake) {
    const shake_signal s(seed);
    trajectory out;
    for (int i = 0; i < num_frames; ++i) {
        const double t = i / fps;
        // Runs from 0 to 1 inclusive; a single frame would otherwise divide by zero.
        const double f = num_frames > 1 ? static_cast<double>(i) / (num_frames - 1) : 0.0;
        const Eigen::Vector3d centre(-1.0 + 2.0 * f + shake * s.at(0, t), shake * s.at(1, t),
                                     -1.0 + 1.5 * f + shake * s.at(2, t));
        const Eigen::Matrix3d rot = yaw_pitch_roll(0.3 * f + shake * s.at(3, t), shake * s.at(4, t),
                                                   shake * s.at(5, t));
        out.push_back({t, pose_from(rot, centre)});
    }
    return out;
}

trajectory pure_rotation(int num_frames, double fps) {
    trajectory out;
    for (int i = 0; i < num_frames; ++i) {
        // The last frame stops one step short of the full turn: 36 frames go from 0 to 350
        // degrees.
        const double yaw = 2.0 * M_PI * i / num_frames;
        out.push_back({i / fps, pose_from(yaw_pitch_roll(yaw, 0.05 * std::sin(yaw), 0.0), Eigen::Vector3d::Zero())});
    }
    return out;
}

trajectory closed_loop(int num_frames, double fps, double radius) {
    trajectory out;
    // The inclusive bound yields num_frames + 1 poses, the last one closing the circle.
    for (int i = 0; i <= num_frames; ++i) {
        const double a = 2.0 * M_PI * i / num_frames;
        const Eigen::Vector3d centre(radius * std::sin(a), 0.0, radius * (1.0 - std::cos(a)) - radius);
        out.push_back({i / fps, pose_from(yaw_pitch_roll(a, 0.0, 0.0), centre)});
    }
    return out;
}

trajectory cut_back(int num_frames, double fps, std::uint32_t seed) {
    const int half = num_frames / 2;
    const auto first = handheld_walk(half, fps, seed);
    trajectory out = first;
    // After the cut the camera is again where it was a third of the way in.
    const int again = half / 3;
    // With 40 frames, half is 20 and again is 6, so frame 20 replays frame 6. From frame 33 on the
    // index is held at 19.
    for (int i = 0; i < num_frames - half; ++i) {
        const auto& src = first[std::min(again + i, half - 1)];
        out.push_back({(half + i) / fps, src.pose_cw});
    }
    return out;
}

} // namespace vslam_test
