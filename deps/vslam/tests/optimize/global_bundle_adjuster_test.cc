/*
 * Builds a synthetic room map with known poses and points, disturbs it, and checks that global
 * bundle adjustment brings the reprojection error back down to the noise put into the keypoints.
 * make_map produces the disturbed map together with the true poses. reprojection_rms gets poses
 * and positions through callbacks, so one measure serves both the map's own state and results held
 * in separate containers. The first test reads such containers and expects the map unchanged; the
 * second expects the map itself to be rewritten, so it copies the old values before each
 * comparison.
 */
#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "data/graph_node.h"
#include "map_world.h"
#include "optimize/global_bundle_adjuster.h"
#include "util/converter.h"

using namespace vslam;
using namespace vslam_test;

namespace {

// Standard deviation in pixels of each keypoint coordinate. A good fit leaves an RMS close to it,
// and both tests allow 1.2 times as much, 0.6 px.
constexpr double pixel_noise = 0.5;

// Keyframes walking through the room and the surface points they see, with noisy
// keypoints; the first keyframe is the spanning root. Poses start 5 cm and 1 degree off,
// landmarks 5 cm off.
struct map_case {
    // The index in this vector is also the keyframe's id, and the tests' callbacks look keyframes
    // up that way. The same holds for the landmarks.
    std::vector<std::shared_ptr<data::keyframe>> keyframes;
    std::vector<std::shared_ptr<data::landmark>> landmarks;
    // Undisturbed camera-from-world poses, in keyframe order.
    std::vector<Eigen::Matrix4d, Eigen::aligned_allocator<Eigen::Matrix4d>> truth;
};

// The keypoints are gathered first, from the true poses, because each keyframe is constructed with
// its finished keypoint list. Only then are the starting poses and positions disturbed, so the
// observations stay consistent with the truth.
map_case make_map(camera::base* cam, int num_keyframes, int num_landmarks, std::uint32_t seed) {
    static const scene world = make_room(3);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, pixel_noise);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    map_case m;
    for (int k = 0; k < num_keyframes; ++k) {
        // s stops short of 1: with 10 keyframes the last has s = 0.9, a turn of 0.54 rad and its
        // centre at (0.8, -0.09, 0.22).
        const double s = static_cast<double>(k) / num_keyframes;
        const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(0.6 * s, Eigen::Vector3d::UnitY()).toRotationMatrix();
        m.truth.push_back(pose_from(rot_wc, Eigen::Vector3d(-1.0 + 2.0 * s, -0.1 * s, -0.5 + 0.8 * s)));
    }
    // Which keyframes see which points, and where.
    std::vector<std::vector<cv::KeyPoint>> keypts(num_keyframes);
    std::vector<std::vector<std::pair<int, int>>> sightings; // (keyframe, keypoint index) per landmark
    vslam::eigen_alloc_vector<Eigen::Vector3d> positions;
    // Counts accepted points, not attempts, so the camera path must let enough surface points be
    // seen from two keyframes for the loop to end.
    while (static_cast<int>(positions.size()) < num_landmarks) {
        const Eigen::Vector3d pw = random_surface_point(world, rng);
        std::vector<std::pair<int, Eigen::Vector2d>> seen;
        for (int k = 0; k < num_keyframes; ++k) {
            Eigen::Vector2d px;
            if (sees(world, *cam, m.truth[k], pw, px)) {
                seen.emplace_back(k, px);
            }
        }
        // A single view leaves the depth along the ray open. The point is dropped before it adds a
        // keypoint, so every keypoint belongs to a landmark.
        if (seen.size() < 2) {
            continue;
        }
        std::vector<std::pair<int, int>> ids;
        for (const auto& s : seen) {
            // The list's size before the push is the index the new keypoint is about to get.
            ids.emplace_back(s.first, static_cast<int>(keypts[s.first].size()));
            keypts[s.first].push_back(keypoint_at(s.second + Eigen::Vector2d(noise(rng), noise(rng))));
        }
        sightings.push_back(ids);
        positions.push_back(pw);
    }
    for (int k = 0; k < num_keyframes; ++k) {
        Eigen::Matrix4d start = m.truth[k];
        // Keyframe 0 starts at its true pose, as the root that the tests expect to stay put.
        if (k > 0) {
            const Eigen::Vector3d axis = Eigen::Vector3d(unit(rng), unit(rng), unit(rng)).normalized();
            // Only the rotation block is turned, not the translation, so the camera centre shifts
            // with it in addition to the 5 cm below.
            start.block<3, 3>(0, 0) = Eigen::AngleAxisd(M_PI / 180.0, axis).toRotationMatrix() * start.block<3, 3>(0, 0);
            start.block<3, 1>(0, 3) += 0.05 * Eigen::Vector3d(unit(rng), unit(rng), unit(rng)).normalized();
        }
        m.keyframes.push_back(make_test_keyframe(k, start, cam, &test_orb_params(), keypts[k]));
    }
    m.keyframes[0]->graph_node_->set_spanning_root(m.keyframes[0]);
    for (std::size_t j = 0; j < positions.size(); ++j) {
        const Eigen::Vector3d start = positions[j] + 0.05 * Eigen::Vector3d(unit(rng), unit(rng), unit(rng)).normalized();
        // Sightings were collected in ascending keyframe order, so the reference keyframe is the
        // lowest-numbered one that sees the point.
        auto lm = std::make_shared<data::landmark>(j, start, m.keyframes[sightings[j][0].first]);
        for (const auto& s : sightings[j]) {
            // The link is stored on both sides with the same keypoint index.
            lm->add_observation(m.keyframes[s.first], s.second);
            m.keyframes[s.first]->add_landmark(lm, s.second);
        }
        m.landmarks.push_back(lm);
    }
    return m;
}

// Per-coordinate RMS of the reprojection errors of every observation.
double reprojection_rms(const std::vector<std::shared_ptr<data::landmark>>& lms, const camera::base& cam,
                        const std::function<Eigen::Matrix4d(unsigned int)>& pose_of,
                        const std::function<Eigen::Vector3d(unsigned int)>& position_of,
                        unsigned int max_keyframe_id = 1000) {
    // n counts coordinates, two per observation: one error of (0.3, 0.4) gives sqrt(0.25 / 2) =
    // 0.35. With no observation the result is NaN, which fails the callers' upper bounds.
    double sum = 0.0;
    int n = 0;
    for (const auto& lm : lms) {
        const Eigen::Vector3d pw = position_of(lm->id_);
        for (const auto& obs : lm->get_observations()) {
            const auto kf = obs.first.lock();
            // Tested before pose_of is called, so the callback is not asked for a keyframe beyond
            // the limit.
            if (kf->id_ > max_keyframe_id) {
                continue;
            }
            const Eigen::Matrix4d pose = pose_of(kf->id_);
            Eigen::Vector2d px;
            float x_right = 0.0f;
            cam.reproject_to_image(pose.block<3, 3>(0, 0), pose.block<3, 1>(0, 3), pw, px, x_right);
            const cv::Point2f& kp = kf->observation_.undistorted_keypoints_[obs.second].pt;
            Eigen::Vector2d e = px - Eigen::Vector2d(kp.x, kp.y);
            // Equirectangular columns wrap around.
            if (std::abs(e.x()) > cam.cols_ / 2.0) {
                // Takes one image width off towards the other sign: at 960 columns, 958 becomes -2
                // and -958 becomes 2.
                e.x() -= std::copysign(static_cast<double>(cam.cols_), e.x());
            }
            sum += e.squaredNorm();
            n += 2;
        }
    }
    return std::sqrt(sum / n);
}

} // namespace

TEST(GlobalBundleAdjuster, ReturnsToThePixelNoiseWithTheRootHeld) {
    camera::equirectangular cam("equi", camera::color_order_t::Gray, 960, 480, 30);
    const map_case m = make_map(&cam, 10, 2000, 7);
    const double before = reprojection_rms(
        m.landmarks, cam, [&](unsigned int id) { return m.keyframes[id]->get_pose_cw(); },
        [&](unsigned int id) { return m.landmarks[id]->get_pos_in_world(); });

    const optimize::global_bundle_adjuster adjuster(20, false);
    std::unordered_set<unsigned int> keyframe_ids;
    std::unordered_set<unsigned int> landmark_ids;
    eigen_alloc_unord_map<unsigned int, Eigen::Vector3d> positions;
    eigen_alloc_unord_map<unsigned int, Eigen::Matrix4d> poses;
    std::atomic<bool> stop{false};
    // The lookups below use at(), which throws on a missing id, so a failed run has to end the
    // test here.
    ASSERT_TRUE(adjuster.optimize(m.keyframes, keyframe_ids, landmark_ids, positions, poses, &stop));
    EXPECT_EQ(keyframe_ids.size(), 10u);
    EXPECT_EQ(landmark_ids.size(), 2000u);
    const double after = reprojection_rms(
        m.landmarks, cam, [&](unsigned int id) { return poses.at(id); }, [&](unsigned int id) { return positions.at(id); });
    std::cout << "reprojection RMS " << before << " px before, " << after << " px after (noise " << pixel_noise
              << ")\n";
    EXPECT_LT(after, 1.2 * pixel_noise);
    // Reprojection errors do not change when the whole map moves rigidly; holding the root removes
    // that freedom.
    EXPECT_TRUE(poses.at(0).isApprox(m.keyframes[0]->get_pose_cw(), 1e-12));
    // The map itself is not touched.
    EXPECT_FALSE(poses.at(5).isApprox(m.keyframes[5]->get_pose_cw(), 1e-6));

    // An abort before the run: false, nothing written.
    std::unordered_set<unsigned int> ids_2{42};
    std::unordered_set<unsigned int> lm_ids_2;
    eigen_alloc_unord_map<unsigned int, Eigen::Vector3d> positions_2;
    eigen_alloc_unord_map<unsigned int, Eigen::Matrix4d> poses_2;
    stop = true;
    EXPECT_FALSE(adjuster.optimize(m.keyframes, ids_2, lm_ids_2, positions_2, poses_2, &stop));
    // The 42 placed beforehand shows that an aborted run does not even clear its outputs.
    EXPECT_EQ(ids_2, (std::unordered_set<unsigned int>{42}));
    EXPECT_TRUE(lm_ids_2.empty() && positions_2.empty() && poses_2.empty());

    // No keyframe: nothing to do, true, nothing written.
    stop = false;
    EXPECT_TRUE(adjuster.optimize({}, ids_2, lm_ids_2, positions_2, poses_2, &stop));
    EXPECT_EQ(ids_2.size(), 1u);
}

TEST(GlobalBundleAdjuster, InitializationWritesBack) {
    camera::equirectangular cam("equi", camera::color_order_t::Gray, 960, 480, 30);
    const map_case m = make_map(&cam, 3, 300, 9);
    const optimize::global_bundle_adjuster adjuster(20, true);
    // A landmark only a keyframe outside the list sees keeps its position.
    const std::vector<std::shared_ptr<data::keyframe>> two(m.keyframes.begin(), m.keyframes.begin() + 2);
    // Id 5000 lies beyond the 300 ids of the map, and this landmark is not in m.landmarks.
    auto outside = std::make_shared<data::landmark>(5000, Eigen::Vector3d(0.5, 0.5, 2.0), m.keyframes[2]);
    outside->add_observation(m.keyframes[2], 0);
    const Eigen::Vector3d outside_pos = outside->get_pos_in_world();
    // The landmarks in view of the first two keyframes only, and the one the third sees.
    std::vector<std::shared_ptr<data::landmark>> lms;
    for (const auto& lm : m.landmarks) {
        // A negative index means that the keyframe does not observe the landmark.
        if (lm->get_index_in_keyframe(m.keyframes[2]) < 0) {
            lms.push_back(lm);
        }
    }
    lms.push_back(outside);
    // A raised flag writes nothing.
    std::atomic<bool> stop{true};
    const Eigen::Matrix4d pose1 = m.keyframes[1]->get_pose_cw();
    // Relies on at least one landmark having passed the filter; otherwise lms[0] would be the
    // outside one.
    const Eigen::Vector3d pos0 = lms[0]->get_pos_in_world();
    adjuster.optimize_for_initialization(two, lms, {}, &stop);
    EXPECT_EQ(m.keyframes[1]->get_pose_cw(), pose1);
    EXPECT_EQ(lms[0]->get_pos_in_world(), pos0);

    adjuster.optimize_for_initialization(two, lms, {}, nullptr);
    EXPECT_FALSE(m.keyframes[1]->get_pose_cw().isApprox(pose1, 1e-9));
    EXPECT_NE(lms[0]->get_pos_in_world(), pos0);
    EXPECT_EQ(outside->get_pos_in_world(), outside_pos);
    EXPECT_TRUE(m.keyframes[0]->get_pose_cw().isApprox(m.truth[0], 1e-12));
    std::vector<std::shared_ptr<data::landmark>> inside(lms.begin(), lms.end());
    // The position callback indexes m.landmarks by id, and 5000 would run past its end.
    inside.erase(std::find(inside.begin(), inside.end(), outside));
    const double after = reprojection_rms(
        inside, cam, [&](unsigned int id) { return m.keyframes[id]->get_pose_cw(); },
        [&](unsigned int id) { return m.landmarks[id]->get_pos_in_world(); }, 1);
    EXPECT_LT(after, 1.2 * pixel_noise);
}
