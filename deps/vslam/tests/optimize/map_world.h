#pragma once

// Keyframes and landmarks of the synthetic room: points on its planes that a camera sees
// unoccluded (the renderer's own ray cast), their exact pixels through the library's
// camera models, and the map objects built from them.

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include "camera/base.h"
#include "data/frame_observation.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "feature/orb_params.h"
#include "scene.h"
#include "trajectory.h"
#include "util/eigen_alloc_vector.h"

namespace vslam_test {

struct sighting {
    Eigen::Vector3d pos_w;
    Eigen::Vector2d pixel;
};

inline Eigen::Vector3d random_surface_point(const scene& world, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto& planes = world.planes();
    const auto& p = planes[std::uniform_int_distribution<int>(0, static_cast<int>(planes.size()) - 1)(rng)];
    return p.origin + unit(rng) * p.size_u * p.axis_u + unit(rng) * p.size_v * p.axis_v;
}

// The surface point a bearing of the camera at pose_cw meets; false when it meets nothing.
inline bool surface_point_along(const scene& world, const Eigen::Matrix4d& pose_cw, const Eigen::Vector3d& bearing,
                                Eigen::Vector3d& pos_w) {
    const Eigen::Vector3d centre = -pose_cw.block<3, 3>(0, 0).transpose() * pose_cw.block<3, 1>(0, 3);
    const Eigen::Vector3d dir = pose_cw.block<3, 3>(0, 0).transpose() * bearing;
    const hit h = world.cast(centre, dir);
    if (h.plane_index < 0) {
        return false;
    }
    pos_w = centre + h.distance * dir;
    return true;
}

// Whether the camera at pose_cw sees the world point, and where.
inline bool sees(const scene& world, const vslam::camera::base& cam, const Eigen::Matrix4d& pose_cw,
                 const Eigen::Vector3d& pw, Eigen::Vector2d& pixel) {
    const Eigen::Matrix3d rot = pose_cw.block<3, 3>(0, 0);
    const Eigen::Vector3d trans = pose_cw.block<3, 1>(0, 3);
    float x_right = 0.0f;
    if (!cam.reproject_to_image(rot, trans, pw, pixel, x_right)) {
        return false;
    }
    // The feature extractor leaves a border of 19 px.
    constexpr double border = 19.0;
    if (pixel.x() < border || pixel.y() < border || pixel.x() > cam.cols_ - border || pixel.y() > cam.rows_ - border) {
        return false;
    }
    const Eigen::Vector3d centre = -rot.transpose() * trans;
    const Eigen::Vector3d ray = pw - centre;
    const double distance = ray.norm();
    if (distance < 0.3) {
        return false;
    }
    const hit h = world.cast(centre, ray / distance);
    return h.plane_index >= 0 && std::abs(h.distance - distance) < 1e-3 * distance + 1e-6;
}

// count distinct surface points in view of the camera.
inline std::vector<sighting> visible_points(const scene& world, const vslam::camera::base& cam,
                                            const Eigen::Matrix4d& pose_cw, int count, std::mt19937& rng) {
    std::vector<sighting> out;
    while (static_cast<int>(out.size()) < count) {
        const Eigen::Vector3d pw = random_surface_point(world, rng);
        Eigen::Vector2d px;
        if (sees(world, cam, pose_cw, pw, px)) {
            out.push_back({pw, px});
        }
    }
    return out;
}

// Eight levels of scale 1.2, shared by the optimiser tests.
inline const vslam::feature::orb_params& test_orb_params() {
    static const vslam::feature::orb_params params("orb", 1.2f, 8, 20, 7);
    return params;
}

inline cv::KeyPoint keypoint_at(const Eigen::Vector2d& px, int octave = 0) {
    cv::KeyPoint k(static_cast<float>(px.x()), static_cast<float>(px.y()), 31.0f);
    k.octave = octave;
    return k;
}

inline vslam::data::frame_observation observation_of(const std::vector<cv::KeyPoint>& keypts) {
    vslam::data::frame_observation obs;
    obs.num_keypoints_ = static_cast<unsigned int>(keypts.size());
    obs.undistorted_keypoints_ = keypts;
    return obs;
}

inline std::shared_ptr<vslam::data::keyframe> make_test_keyframe(unsigned int id, const Eigen::Matrix4d& pose_cw,
                                                                 vslam::camera::base* cam,
                                                                 const vslam::feature::orb_params* orb,
                                                                 const std::vector<cv::KeyPoint>& keypts) {
    return vslam::data::keyframe::make_keyframe(id, 0.1 * id, pose_cw, cam, orb, observation_of(keypts), {}, {});
}

inline double degrees_between(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    return Eigen::AngleAxisd(a.transpose() * b).angle() * 180.0 / M_PI;
}

} // namespace vslam_test
