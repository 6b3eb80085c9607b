#pragma once

// Correspondences of two views of the synthetic room: points on its planes seen by two
// known cameras, projected through the library's camera models, with seeded pixel noise
// and outliers.

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include <Eigen/Geometry>
#include <opencv2/core/types.hpp>

#include "camera/base.h"
#include "camera/rectilinear.h"
#include "scene.h"
#include "trajectory.h"
#include "util/eigen_alloc_vector.h"

namespace vslam_test {

// A 640 x 480 pinhole camera without distortion, focal length 400.
inline const vslam::camera::perspective& plain_pinhole() {
    static const vslam::camera::perspective cam("pin", vslam::camera::setup_type_t::Monocular,
                                                vslam::camera::color_order_t::Gray, 640, 480, 30, 400, 400, 320, 240,
                                                0, 0, 0, 0, 0, 0, 40);
    return cam;
}

struct view_pose {
    Eigen::Matrix3d rot_cw;
    Eigen::Vector3d trans_cw;
};

inline view_pose view_at(const Eigen::Vector3d& centre, double yaw, double pitch) {
    const Eigen::Matrix3d rot_wc = (Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitY())
                                    * Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitX()))
                                       .toRotationMatrix();
    const Eigen::Matrix4d pose = pose_from(rot_wc, centre);
    return {pose.block<3, 3>(0, 0), pose.block<3, 1>(0, 3)};
}

struct two_view_set {
    vslam::eigen_alloc_vector<Eigen::Vector3d> bearings_1;
    vslam::eigen_alloc_vector<Eigen::Vector3d> bearings_2;
    std::vector<cv::KeyPoint> keypts_1;
    std::vector<cv::KeyPoint> keypts_2;
    vslam::eigen_alloc_vector<Eigen::Vector3d> points;  // world position per match (outliers too)
    std::vector<std::pair<int, int>> matches;
    std::vector<bool> is_outlier;
    Eigen::Matrix3d rot_21;
    Eigen::Vector3d trans_21;
};

// A point on one of the planes (index) chosen at random, or on any plane when index < 0.
inline Eigen::Vector3d point_on(const scene& world, int plane_index, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto& planes = world.planes();
    const auto& p = planes[plane_index >= 0 ? plane_index
                                            : std::uniform_int_distribution<int>(
                                                  0, static_cast<int>(planes.size()) - 1)(rng)];
    return p.origin + unit(rng) * p.size_u * p.axis_u + unit(rng) * p.size_v * p.axis_v;
}

// num_matches points seen by both cameras; a share of them gets the view-2 pixel of an
// unrelated random point. Pixel noise is Gaussian with the given sigma.
inline two_view_set make_two_views(const vslam::camera::base& cam, const scene& world, int plane_index,
                                   const view_pose& v1, const view_pose& v2, int num_matches, double noise_px,
                                   double outlier_share, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, noise_px > 0 ? noise_px : 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    two_view_set set;
    set.rot_21 = v2.rot_cw * v1.rot_cw.transpose();
    set.trans_21 = v2.trans_cw - set.rot_21 * v1.trans_cw;
    auto project = [&](const view_pose& v, const Eigen::Vector3d& pw, cv::Point2f& px) {
        Eigen::Vector2d reproj;
        float x_right = 0;
        if (!cam.reproject_to_image(v.rot_cw, v.trans_cw, pw, reproj, x_right)) {
            return false;
        }
        px = cv::Point2f(static_cast<float>(reproj.x() + (noise_px > 0 ? noise(rng) : 0.0)),
                         static_cast<float>(reproj.y() + (noise_px > 0 ? noise(rng) : 0.0)));
        return true;
    };
    const int num_outliers = static_cast<int>(std::lround(num_matches * outlier_share));
    while (static_cast<int>(set.matches.size()) < num_matches) {
        const Eigen::Vector3d pw = point_on(world, plane_index, rng);
        cv::Point2f px1;
        cv::Point2f px2;
        if (!project(v1, pw, px1) || !project(v2, pw, px2)) {
            continue;
        }
        const bool outlier = static_cast<int>(set.matches.size()) < num_outliers;
        if (outlier) {
            // Some other visible point of the scene takes the second view's place.
            cv::Point2f other;
            Eigen::Vector3d qw;
            do {
                qw = point_on(world, -1, rng);
            } while (!project(v2, qw, other) || cv::norm(other - px2) < 30.0);
            px2 = other;
        }
        const int idx = static_cast<int>(set.matches.size());
        set.keypts_1.emplace_back(px1, 1.0f);
        set.keypts_2.emplace_back(px2, 1.0f);
        set.bearings_1.push_back(cam.convert_point_to_bearing(px1));
        set.bearings_2.push_back(cam.convert_point_to_bearing(px2));
        set.points.push_back(pw);
        set.matches.emplace_back(idx, idx);
        set.is_outlier.push_back(outlier);
    }
    // Outliers spread over the list, not first.
    std::vector<int> order(num_matches);
    for (int i = 0; i < num_matches; ++i) {
        order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<bool> shuffled(num_matches);
    std::vector<std::pair<int, int>> matches(num_matches);
    for (int i = 0; i < num_matches; ++i) {
        matches[i] = set.matches[order[i]];
        shuffled[i] = set.is_outlier[order[i]];
    }
    set.matches = matches;
    set.is_outlier = shuffled;
    return set;
}

// Rotation angle between two rotations, in degrees.
inline double rotation_error_deg(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    return Eigen::AngleAxisd(a.transpose() * b).angle() * 180.0 / M_PI;
}

struct flag_quality {
    double precision;
    double recall;
};

inline flag_quality inlier_quality(const std::vector<bool>& flags, const std::vector<bool>& is_outlier) {
    int true_pos = 0;
    int flagged = 0;
    int inliers = 0;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        flagged += flags[i] ? 1 : 0;
        inliers += is_outlier[i] ? 0 : 1;
        true_pos += flags[i] && !is_outlier[i] ? 1 : 0;
    }
    return {flagged ? double(true_pos) / flagged : 0.0, inliers ? double(true_pos) / inliers : 0.0};
}

} // namespace vslam_test
