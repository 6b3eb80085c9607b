#pragma once

// A place of the synthetic room visited twice: a candidate keyframe of the early map at its
// true pose, and a current keyframe whose part of the map has drifted by a similarity. Both
// keyframes see the shared surface points at their exact pixels plus noise, with one
// descriptor per point; the candidate holds landmarks at the true positions, the current
// keyframe its own landmarks at the drifted positions.

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "camera/equirectangular.h"
#include "data/graph_node.h"
#include "data/map_database.h"
#include "graph/sim3.h"
#include "map_world.h"

namespace vslam_test {

struct loop_place_options {
    unsigned int candidate_id = 5;
    unsigned int current_id = 40;
    int num_shared = 300;
    // Points only the current keyframe sees, with landmarks of its own.
    int num_current_only = 60;
    double pixel_noise = 0.3;
    // The drift of the current keyframe's part of the map: x -> s R x + t.
    double drift_degrees = 5.0;
    double drift_scale = 1.05;
    std::uint32_t seed = 3;
};

struct loop_place {
    std::unique_ptr<vslam::data::map_database> map_db;
    std::shared_ptr<vslam::data::keyframe> candidate;
    std::shared_ptr<vslam::data::keyframe> current;
    std::vector<std::shared_ptr<vslam::data::landmark>> candidate_lms;
    // World (of the candidate's part) to the current camera, at the drifted scale.
    vslam::graph::Sim3 true_Sim3_world_to_current;
};

inline vslam::camera::equirectangular& loop_camera() {
    static vslam::camera::equirectangular cam("loop", vslam::camera::color_order_t::Gray, 960, 480, 30);
    return cam;
}

// Every keypoint under one vocabulary node, so the BoW-tree matcher compares them all.
inline bowvoc::BoWFeatVector single_node(unsigned int num_keypts) {
    std::vector<unsigned int> indices(num_keypts);
    for (unsigned int i = 0; i < num_keypts; ++i) {
        indices[i] = i;
    }
    return bowvoc::BoWFeatVector{{0u, indices}};
}

// The rigid pose that sees drift(x) where true_pose sees x, at the drift's scale.
inline Eigen::Matrix4d drifted_pose(const Eigen::Matrix4d& true_pose, const vslam::graph::Sim3& drift) {
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.block<3, 3>(0, 0) = true_pose.block<3, 3>(0, 0) * drift.rotation().toRotationMatrix().transpose();
    pose.block<3, 1>(0, 3) = drift.scale() * true_pose.block<3, 1>(0, 3) - pose.block<3, 3>(0, 0) * drift.translation();
    return pose;
}

// World to the current camera at the drifted scale: what the validation should find.
inline vslam::graph::Sim3 true_Sim3_of(const Eigen::Matrix4d& true_pose, const vslam::graph::Sim3& drift) {
    return vslam::graph::Sim3(Eigen::Matrix3d(true_pose.block<3, 3>(0, 0)),
                              drift.scale() * true_pose.block<3, 1>(0, 3), drift.scale());
}

// A drift of the current keyframe's part of the map: x -> s R x + t.
inline vslam::graph::Sim3 map_drift(double degrees, double scale) {
    return vslam::graph::Sim3(
        Eigen::AngleAxisd(degrees * M_PI / 180.0, Eigen::Vector3d(0.3, 1.0, 0.2).normalized()).toRotationMatrix(),
        Eigen::Vector3d(0.4, -0.1, 0.7), scale);
}

inline loop_place make_loop_place(const loop_place_options& opt) {
    static const scene world = make_room(3);
    auto& cam = loop_camera();
    std::mt19937 rng(opt.seed);
    std::normal_distribution<double> noise(0.0, opt.pixel_noise);
    loop_place p;
    p.map_db = std::make_unique<vslam::data::map_database>(15);

    const Eigen::Matrix4d cand_pose =
        pose_from(Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitY()).toRotationMatrix(), Eigen::Vector3d(-0.5, 0, 0.3));
    const Eigen::Matrix4d curr_true_pose = pose_from(
        Eigen::AngleAxisd(0.6, Eigen::Vector3d::UnitY()).toRotationMatrix(), Eigen::Vector3d(-0.2, 0.05, 0.5));
    const auto drift = map_drift(opt.drift_degrees, opt.drift_scale);
    const Eigen::Matrix4d curr_pose = drifted_pose(curr_true_pose, drift);
    p.true_Sim3_world_to_current = true_Sim3_of(curr_true_pose, drift);

    std::vector<cv::KeyPoint> cand_keypts;
    std::vector<cv::KeyPoint> curr_keypts;
    std::vector<Eigen::Vector3d> shared_points;
    std::vector<Eigen::Vector3d> curr_points;
    while (static_cast<int>(curr_points.size()) < opt.num_shared + opt.num_current_only) {
        const Eigen::Vector3d pw = random_surface_point(world, rng);
        const bool shared = static_cast<int>(shared_points.size()) < opt.num_shared;
        Eigen::Vector2d px_cand;
        Eigen::Vector2d px_curr;
        if (!sees(world, cam, curr_true_pose, pw, px_curr) || (shared && !sees(world, cam, cand_pose, pw, px_cand))) {
            continue;
        }
        if (shared) {
            shared_points.push_back(pw);
            cand_keypts.push_back(keypoint_at(px_cand + Eigen::Vector2d(noise(rng), noise(rng))));
        }
        curr_points.push_back(pw);
        curr_keypts.push_back(keypoint_at(px_curr + Eigen::Vector2d(noise(rng), noise(rng))));
    }

    cv::Mat descriptors(static_cast<int>(curr_points.size()), 32, CV_8U);
    cv::randu(descriptors, 0, 256);
    auto observation = [&cam](const std::vector<cv::KeyPoint>& keypts, const cv::Mat& desc) {
        auto obs = observation_of(keypts);
        obs.descriptors_ = desc.clone();
        cam.convert_keypoints_to_bearings(obs.undistorted_keypoints_, obs.bearings_);
        vslam::data::assign_keypoints_to_grid(&cam, obs.undistorted_keypoints_, obs.cell_keypoint_indices_);
        return obs;
    };
    const auto n_shared = static_cast<unsigned int>(shared_points.size());
    const auto n_curr = static_cast<unsigned int>(curr_points.size());
    p.candidate = vslam::data::keyframe::make_keyframe(
        opt.candidate_id, 0.1 * opt.candidate_id, cand_pose, &cam, &test_orb_params(),
        observation(cand_keypts, descriptors.rowRange(0, static_cast<int>(n_shared))), {}, single_node(n_shared));
    p.current = vslam::data::keyframe::make_keyframe(opt.current_id, 0.1 * opt.current_id, curr_pose, &cam,
                                                     &test_orb_params(), observation(curr_keypts, descriptors), {},
                                                     single_node(n_curr));
    p.map_db->add_keyframe(p.candidate);
    p.map_db->add_keyframe(p.current);

    auto add_landmark = [&p](unsigned int id, const Eigen::Vector3d& pos_w,
                             const std::shared_ptr<vslam::data::keyframe>& keyfrm, unsigned int idx) {
        auto lm = std::make_shared<vslam::data::landmark>(id, pos_w, keyfrm);
        lm->connect_to_keyframe(keyfrm, idx);
        lm->compute_descriptor();
        lm->update_mean_normal_and_obs_scale_variance();
        p.map_db->add_landmark(lm);
        return lm;
    };
    for (unsigned int i = 0; i < n_shared; ++i) {
        p.candidate_lms.push_back(add_landmark(i, shared_points[i], p.candidate, i));
    }
    for (unsigned int i = 0; i < n_curr; ++i) {
        add_landmark(10000 + i, drift.map(curr_points[i]), p.current, i);
    }
    return p;
}

} // namespace vslam_test
