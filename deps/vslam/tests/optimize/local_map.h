#pragma once

// A small map of the synthetic room for the map refinement tests: keyframes at true poses
// on a short walk, landmarks on the room's surfaces with their exact pixels plus noise,
// random descriptors, some observations replaced by wrong keypoints, and landmark
// positions perturbed.

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "data/graph_node.h"
#include "data/map_database.h"
#include "map_world.h"

namespace vslam_test {

struct local_map_options {
    int num_keyframes = 8;
    int num_landmarks = 600;
    double pixel_noise = 0.5;
    double bad_fraction = 0.0;
    double bad_offset = 25.0;
    double position_noise = 0.0;
    std::uint32_t seed = 11;
};

struct local_map {
    std::unique_ptr<vslam::data::map_database> map_db;
    std::vector<std::shared_ptr<vslam::data::keyframe>> keyframes;
    std::vector<std::shared_ptr<vslam::data::landmark>> landmarks;
    vslam::eigen_alloc_vector<Eigen::Vector3d> true_positions;
    // (keyframe id, landmark id) of the observations given a wrong keypoint.
    std::set<std::pair<unsigned int, unsigned int>> bad;
    // Per-coordinate RMS of the good observations against the true poses and positions.
    double true_rms = 0.0;
};

// Keyframe poses of a short walk with a turn of 0.5 rad.
inline vslam::eigen_alloc_vector<Eigen::Matrix4d> walk_poses(int num_keyframes) {
    vslam::eigen_alloc_vector<Eigen::Matrix4d> poses;
    for (int k = 0; k < num_keyframes; ++k) {
        const double s = static_cast<double>(k) / num_keyframes;
        const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(0.5 * s, Eigen::Vector3d::UnitY()).toRotationMatrix();
        poses.push_back(pose_from(rot_wc, Eigen::Vector3d(-0.8 + 1.6 * s, -0.1 * s, -0.4 + 0.6 * s)));
    }
    return poses;
}

// Covisibility: every pair sharing more than 15 landmarks, without a spanning tree.
inline void connect_covisible(const std::vector<std::shared_ptr<vslam::data::keyframe>>& keyframes) {
    for (const auto& a : keyframes) {
        for (const auto& b : keyframes) {
            if (a == b) {
                continue;
            }
            unsigned int shared = 0;
            for (const auto& lm : a->get_landmarks()) {
                shared += lm && lm->is_observed_in_keyframe(b);
            }
            if (shared > 15) {
                a->graph_node_->add_connection(b, shared);
            }
        }
    }
}

// A landmark per true position, moved position_noise in a random direction, observed at its
// (keyframe, keypoint) sightings; the sightings flagged wrong are recorded as bad.
inline void attach_landmarks(local_map& m, const std::vector<std::vector<std::pair<int, int>>>& sightings,
                             const std::vector<std::vector<bool>>& wrong, double position_noise, std::mt19937& rng) {
    std::uniform_real_distribution<double> sym(-1.0, 1.0);
    for (std::size_t j = 0; j < m.true_positions.size(); ++j) {
        const Eigen::Vector3d dir = Eigen::Vector3d(sym(rng), sym(rng), sym(rng)).normalized();
        auto lm = std::make_shared<vslam::data::landmark>(static_cast<unsigned int>(j),
                                                          m.true_positions[j] + position_noise * dir,
                                                          m.keyframes[sightings[j][0].first]);
        for (std::size_t o = 0; o < sightings[j].size(); ++o) {
            const auto& s = sightings[j][o];
            lm->add_observation(m.keyframes[s.first], s.second);
            m.keyframes[s.first]->add_landmark(lm, s.second);
            if (wrong[j][o]) {
                m.bad.emplace(s.first, static_cast<unsigned int>(j));
            }
        }
        lm->compute_descriptor();
        lm->update_mean_normal_and_obs_scale_variance();
        m.map_db->add_landmark(lm);
        m.landmarks.push_back(lm);
    }
}

inline local_map make_local_map(vslam::camera::base* cam, const local_map_options& opt) {
    static const scene world = make_room(3);
    std::mt19937 rng(opt.seed);
    std::normal_distribution<double> noise(0.0, opt.pixel_noise);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    local_map m;
    m.map_db = std::make_unique<vslam::data::map_database>(15);
    const auto poses = walk_poses(opt.num_keyframes);
    std::vector<std::vector<cv::KeyPoint>> keypts(opt.num_keyframes);
    std::vector<std::vector<std::pair<int, int>>> sightings;
    std::vector<std::vector<bool>> wrong;
    while (static_cast<int>(m.true_positions.size()) < opt.num_landmarks) {
        const Eigen::Vector3d pw = random_surface_point(world, rng);
        std::vector<std::pair<int, Eigen::Vector2d>> seen;
        for (int k = 0; k < opt.num_keyframes; ++k) {
            Eigen::Vector2d px;
            if (sees(world, *cam, poses[k], pw, px)) {
                seen.emplace_back(k, px);
            }
        }
        if (static_cast<int>(seen.size()) < std::min(3, opt.num_keyframes)) {
            continue;
        }
        std::vector<std::pair<int, int>> ids;
        std::vector<bool> bad_here;
        for (const auto& s : seen) {
            Eigen::Vector2d px = s.second + Eigen::Vector2d(noise(rng), noise(rng));
            const bool is_bad = unit(rng) < opt.bad_fraction;
            if (is_bad) {
                const double a = 2.0 * M_PI * unit(rng);
                px += opt.bad_offset * Eigen::Vector2d(std::cos(a), std::sin(a));
            }
            ids.emplace_back(s.first, static_cast<int>(keypts[s.first].size()));
            keypts[s.first].push_back(keypoint_at(px));
            bad_here.push_back(is_bad);
        }
        sightings.push_back(ids);
        wrong.push_back(bad_here);
        m.true_positions.push_back(pw);
    }
    for (int k = 0; k < opt.num_keyframes; ++k) {
        auto obs = observation_of(keypts[k]);
        obs.descriptors_ = cv::Mat(static_cast<int>(keypts[k].size()), 32, CV_8U);
        cv::randu(obs.descriptors_, 0, 256);
        m.keyframes.push_back(vslam::data::keyframe::make_keyframe(k, 0.1 * k, poses[k], cam, &test_orb_params(), obs,
                                                                   {}, {}));
        m.map_db->add_keyframe(m.keyframes.back());
    }
    attach_landmarks(m, sightings, wrong, opt.position_noise, rng);
    connect_covisible(m.keyframes);
    return m;
}

} // namespace vslam_test
