/*
 * Builds a local map with a known true answer for optimiser tests, by simulating a walk through a
 * rendered room. Data flows one way: a pose gives an image, the image gives keypoints and
 * bearings, and a bearing's ray gives a surface point. Those points are matched across keyframes
 * into groups, which become the landmarks. The table of used keypoints ties the steps together,
 * since it keeps one keypoint from serving two landmarks. The true residual is measured before
 * observations are corrupted, and the keyframes exist before landmarks are attached to them.
 */
#pragma once

// The local map of the walk built from renders: keyframes at the true poses with the ORB
// keypoints of their equirectangular images, and a landmark wherever keypoints of three or
// more keyframes lie on the reprojections of one surface point (the ray cast of the first
// one's bearing), perturbed. Some observations are moved to a wrong keypoint.

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "camera/equirectangular.h"
#include "data/keypoint_grid.h"
#include "feature/orb_extractor.h"
#include "local_map.h"
#include "renderer.h"

namespace vslam_test {

// bad_fraction is a probability drawn per observation, and bad_offset is a distance in pixels. A
// landmark needs sightings in three keyframes, so num_keyframes below 3 yields a map without
// landmarks.
struct rendered_map_options {
    int num_keyframes = 8;
    double bad_fraction = 0.0;
    double bad_offset = 25.0;
    double position_noise = 0.0;
    std::uint32_t seed = 11;
};

namespace rendered_map_detail {

// Keypoint indices by 16-pixel cell.
using cell_index = std::map<std::pair<int, int>, std::vector<unsigned int>>;

// The coordinates are truncated before and by the division, so a keypoint at (100.7, 35.2) lands
// in cell (6, 2). Cells without keypoints have no entry, which is why the lookup goes through
// find.
inline cell_index index_cells(const std::vector<cv::KeyPoint>& keypts) {
    cell_index cells;
    for (unsigned int i = 0; i < keypts.size(); ++i) {
        cells[{static_cast<int>(keypts[i].pt.x) / 16, static_cast<int>(keypts[i].pt.y) / 16}].push_back(i);
    }
    return cells;
}

} // namespace rendered_map_detail

// The keyframes receive cam as a plain pointer, so the caller must keep it alive for as long as
// the returned map is used.
inline local_map make_rendered_local_map(vslam::camera::equirectangular* cam, const rendered_map_options& opt) {
    using namespace rendered_map_detail;
    // The room is built once and shared by all calls, so opt.seed changes the images and the
    // corruption but not the geometry.
    static const scene world = make_room(3);
    const auto& orb = test_orb_params();
    const auto poses = walk_poses(opt.num_keyframes);
    const int n = opt.num_keyframes;

    std::vector<vslam::data::frame_observation> obs(n);
    std::vector<vslam::eigen_alloc_vector<Eigen::Vector3d>> points(n);
    std::vector<std::vector<bool>> has_point(n);
    std::vector<cell_index> cells(n);
    vslam::feature::orb_extractor extractor(&orb, 800);
    for (int k = 0; k < n; ++k) {
        const cv::Mat image = render_equirectangular(world, poses[k], static_cast<int>(cam->cols_),
                                                     static_cast<int>(cam->rows_),
                                                     {2.0, opt.seed + static_cast<std::uint32_t>(k)});
        std::vector<cv::KeyPoint> keypts;
        extractor.extract(image, cv::noArray(), keypts, obs[k].descriptors_);
        obs[k].num_keypoints_ = static_cast<unsigned int>(keypts.size());
        cam->undistort_keypoints(keypts, obs[k].undistorted_keypoints_);
        cam->convert_keypoints_to_bearings(obs[k].undistorted_keypoints_, obs[k].bearings_);
        vslam::data::assign_keypoints_to_grid(cam, obs[k].undistorted_keypoints_, obs[k].cell_keypoint_indices_);
        points[k].resize(keypts.size());
        has_point[k].resize(keypts.size());
        for (unsigned int i = 0; i < keypts.size(); ++i) {
            // The result tells whether the ray gave a surface point; points[k][i] may be read only
            // where it is true.
            has_point[k][i] = surface_point_along(world, poses[k], obs[k].bearings_[i], points[k][i]);
        }
        cells[k] = index_cells(obs[k].undistorted_keypoints_);
    }

    // The keypoint of keyframe k on the reprojection of pos_w, within 1.5 px times its level
    // scale, whose own ray meets the same surface point; -1 when none is free.
    std::vector<std::vector<bool>> used(n);
    for (int k = 0; k < n; ++k) {
        used[k].assign(obs[k].num_keypoints_, false);
    }
    // This only looks and reserves nothing, because the group that asks may still turn out too
    // small. The caller marks the keypoints once the group is accepted.
    const auto find_partner = [&](int k, const Eigen::Vector3d& pos_w) {
        Eigen::Vector2d px;
        float x_right = 0.0f;
        if (!cam->reproject_to_image(poses[k].block<3, 3>(0, 0), poses[k].block<3, 1>(0, 3), pos_w, px, x_right)) {
            return -1;
        }
        const double distance = (pos_w - camera_centre(poses[k])).norm();
        int best = -1;
        double best_d = 1e30;
        const int cx = static_cast<int>(px.x()) / 16;
        const int cy = static_cast<int>(px.y()) / 16;
        // The 3 by 3 block reaches at least 16 px from the projection, so the 1.5 px gate is fully
        // covered for scale factors up to about 10.6.
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                const auto it = cells[k].find({cx + dx, cy + dy});
                if (it == cells[k].end()) {
                    continue;
                }
                for (const unsigned int i : it->second) {
                    const auto& kp = obs[k].undistorted_keypoints_[i];
                    const double d = std::hypot(kp.pt.x - px.x(), kp.pt.y - px.y());
                    // The last test rejects a keypoint that is close in the image but lies on
                    // another surface: at 4 m from the camera the two points may differ by 4 cm.
                    // Of several candidates the nearest wins, and the first found on a tie.
                    if (used[k][i] || !has_point[k][i] || d > 1.5 * orb.scale_factors_.at(kp.octave) || d >= best_d
                        || (points[k][i] - pos_w).norm() > 0.01 * distance) {
                        continue;
                    }
                    best = static_cast<int>(i);
                    best_d = d;
                }
            }
        }
        return best;
    };

    local_map m;
    m.map_db = std::make_unique<vslam::data::map_database>(15);
    std::vector<std::vector<std::pair<int, int>>> sightings;
    for (int k = 0; k < n; ++k) {
        for (unsigned int i = 0; i < obs[k].num_keypoints_; ++i) {
            if (used[k][i] || !has_point[k][i]) {
                continue;
            }
            std::vector<std::pair<int, int>> group{{k, static_cast<int>(i)}};
            for (int other = 0; other < n; ++other) {
                if (other == k) {
                    continue;
                }
                const int j = find_partner(other, points[k][i]);
                if (j >= 0) {
                    group.emplace_back(other, j);
                }
            }
            // A group dropped here leaves its keypoints unmarked, so they can still join a group
            // started from another keypoint.
            if (group.size() < 3) {
                continue;
            }
            for (const auto& s : group) {
                used[s.first][s.second] = true;
            }
            sightings.push_back(group);
            m.true_positions.push_back(points[k][i]);
        }
    }

    // The true-geometry residuals of the good observations, before any is moved.
    double sum = 0.0;
    int count = 0;
    for (std::size_t j = 0; j < sightings.size(); ++j) {
        for (const auto& s : sightings[j]) {
            Eigen::Vector2d px;
            float x_right = 0.0f;
            cam->reproject_to_image(poses[s.first].block<3, 3>(0, 0), poses[s.first].block<3, 1>(0, 3),
                                    m.true_positions[j], px, x_right);
            const auto& kp = obs[s.first].undistorted_keypoints_[s.second];
            sum += (px - Eigen::Vector2d(kp.pt.x, kp.pt.y)).squaredNorm();
            // Two residual components per observation make the result a per-coordinate figure: a
            // single miss of (3, 4) px gives sqrt(25 / 2), about 3.54.
            count += 2;
        }
    }
    m.true_rms = std::sqrt(sum / std::max(count, 1));

    // Wrong observations: a free keypoint at least bad_offset away.
    std::mt19937 rng(opt.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::vector<bool>> wrong;
    for (auto& group : sightings) {
        std::vector<bool> flags;
        for (auto& s : group) {
            bool is_bad = unit(rng) < opt.bad_fraction;
            if (is_bad) {
                const auto& here = obs[s.first].undistorted_keypoints_[s.second].pt;
                std::uniform_int_distribution<int> pick(0, static_cast<int>(obs[s.first].num_keypoints_) - 1);
                is_bad = false;
                // After 50 failed draws the observation keeps its right keypoint and is_bad stays
                // false. The flags therefore record moves that happened, and their share can fall
                // below bad_fraction.
                for (int attempt = 0; attempt < 50 && !is_bad; ++attempt) {
                    const int i = pick(rng);
                    const auto& there = obs[s.first].undistorted_keypoints_[i].pt;
                    if (!used[s.first][i] && std::hypot(there.x - here.x, there.y - here.y) >= opt.bad_offset) {
                        used[s.first][s.second] = false;
                        used[s.first][i] = true;
                        s.second = i;
                        is_bad = true;
                    }
                }
            }
            flags.push_back(is_bad);
        }
        wrong.push_back(flags);
    }

    for (int k = 0; k < n; ++k) {
        // Keyframes are pushed in index order, so position k in m.keyframes agrees with the
        // keyframe numbers stored in sightings.
        m.keyframes.push_back(
            vslam::data::keyframe::make_keyframe(k, 0.1 * k, poses[k], cam, &orb, obs[k], {}, {}));
        m.map_db->add_keyframe(m.keyframes.back());
    }
    attach_landmarks(m, sightings, wrong, opt.position_noise, rng);
    connect_covisible(m.keyframes);
    return m;
}

} // namespace vslam_test
