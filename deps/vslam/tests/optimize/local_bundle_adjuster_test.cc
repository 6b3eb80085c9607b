/*
 * Checks local bundle adjustment on small synthetic maps whose wrong observations and true noise
 * level are known. A snapshot of poses, landmark positions and observations is taken before the
 * adjuster rewrites the map, and the result is compared with it. The tests cover removal of wrong
 * observations, the stop flag, the choice of fixed keyframes, incomplete landmark and marker
 * records, and the chi-square limit. Several checks use exact equality, because a fixed pose or an
 * untouched map must not change by even a rounding error.
 */
#include <atomic>
#include <cmath>
#include <iostream>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "camera/equirectangular.h"
#include "data/marker.h"
#include "local_map.h"
#include "rendered_local_map.h"
#include "log_capture.h"
#include "optimize/chi_square.h"
#include "optimize/local_bundle_adjuster.h"

using namespace vslam;
using namespace vslam_test;

namespace {

// Configuration node with the single switch that lets the adjuster hold additional keyframes when
// too few are fixed.
YAML::Node borrowing(bool on) {
    YAML::Node node;
    node["use_additional_keyframes_for_monocular"] = on;
    return node;
}

// Per-coordinate RMS of the reprojection errors of the landmarks' remaining observations.
double reprojection_rms(const std::vector<std::shared_ptr<data::landmark>>& lms, const camera::base& cam) {
    double sum = 0.0;
    int n = 0;
    for (const auto& lm : lms) {
        if (lm->will_be_erased()) {
            continue;
        }
        for (const auto& obs : lm->get_observations()) {
            // The observer is held weakly and used without a null check, so the keyframes must
            // outlive this call.
            const auto kf = obs.first.lock();
            const Eigen::Matrix4d pose = kf->get_pose_cw();
            Eigen::Vector2d px;
            float x_right = 0.0f;
            cam.reproject_to_image(pose.block<3, 3>(0, 0), pose.block<3, 1>(0, 3), lm->get_pos_in_world(), px,
                                   x_right);
            const cv::Point2f& kp = kf->observation_.undistorted_keypoints_[obs.second].pt;
            Eigen::Vector2d e = px - Eigen::Vector2d(kp.x, kp.y);
            // The image wraps around horizontally, so an error wider than half the image is
            // measured the other way round. With 960 columns, a projection at 958 and a keypoint
            // at 3 differ by 955, which becomes -5.
            if (std::abs(e.x()) > cam.cols_ / 2.0) {
                e.x() -= std::copysign(static_cast<double>(cam.cols_), e.x());
            }
            sum += e.squaredNorm();
            // Two coordinates per observation: an error of (3, 4) adds 25 to the sum and 2 to the
            // count, an RMS of about 3.5 rather than 5.
            n += 2;
        }
    }
    // Without a single observation this is 0/0, a NaN, and the caller's upper bound on it fails.
    return std::sqrt(sum / n);
}

// Copies of the adjustable state, in the order of the map's keyframe and landmark vectors. The
// observations of a landmark map keyframe id to keypoint index, so two snapshots compare by value
// and not by pointer.
struct snapshot {
    vslam::eigen_alloc_vector<Eigen::Matrix4d> poses;
    vslam::eigen_alloc_vector<Eigen::Vector3d> positions;
    std::vector<std::map<unsigned int, unsigned int>> observations;
};

snapshot take(const local_map& m) {
    snapshot s;
    for (const auto& kf : m.keyframes) {
        s.poses.push_back(kf->get_pose_cw());
    }
    for (const auto& lm : m.landmarks) {
        s.positions.push_back(lm->get_pos_in_world());
        std::map<unsigned int, unsigned int> obs;
        for (const auto& o : lm->get_observations()) {
            obs[o.first.lock()->id_] = o.second;
        }
        s.observations.push_back(obs);
    }
    return s;
}

// Local BA around the last keyframe of a map with 10 % bad observations and 3 cm of landmark
// noise: the bad observations go, and the reprojection error returns to the keypoint noise.
// ORB keypoints of renders stray further from the true reprojection than Gaussian pixel
// noise, so more of their good observations fail the chi-square test.
void expect_bad_observations_removed(local_map& m, const camera::base& cam, double noise, double max_good_removed,
                                     const char* name) {
    // Keyframe 0 becomes the root before the adjustment, which holds a covisible root fixed; the
    // last check relies on that.
    m.keyframes[0]->graph_node_->set_spanning_root(m.keyframes[0]);
    const auto& current = m.keyframes.back();

    // The neighbourhood the adjustment works on.
    std::set<unsigned int> local_ids{current->id_};
    for (const auto& kf : current->graph_node_->get_covisibilities()) {
        // The root is held fixed and is therefore not part of the local set.
        if (!kf->graph_node_->is_spanning_root()) {
            local_ids.insert(kf->id_);
        }
    }
    ASSERT_GE(local_ids.size(), 5u);
    // Neighbouring keyframes share landmarks; the set counts each of them once.
    std::set<unsigned int> local_lm_ids;
    for (const unsigned int id : local_ids) {
        for (const auto& lm : m.keyframes[id]->get_landmarks()) {
            // Keypoints without a landmark have a null entry.
            if (lm) {
                local_lm_ids.insert(lm->id_);
            }
        }
    }
    std::vector<std::shared_ptr<data::landmark>> local_lms;
    for (const unsigned int id : local_lm_ids) {
        local_lms.push_back(m.landmarks[id]);
    }
    const auto before = take(m);

    const optimize::local_bundle_adjuster adjuster(borrowing(false), 5, 10);
    adjuster.optimize(m.map_db.get(), current, nullptr);

    int bad = 0;
    int bad_removed = 0;
    int good = 0;
    int good_removed = 0;
    for (const unsigned int j : local_lm_ids) {
        // Walks the observations recorded beforehand, since the removed ones can no longer be
        // found on the landmark itself.
        for (const auto& o : before.observations[j]) {
            const bool removed = !m.landmarks[j]->is_observed_in_keyframe(m.keyframes[o.first]);
            // The key order is keyframe id, then landmark id, as in the set of bad observations.
            if (m.bad.count({o.first, j}) != 0) {
                ++bad;
                bad_removed += removed;
            }
            else {
                ++good;
                good_removed += removed;
            }
        }
    }
    // Enough wrong observations for the removal rate to mean something.
    ASSERT_GT(bad, 50);
    const double rms = reprojection_rms(local_lms, cam);
    std::cout << name << ": bad observations removed " << bad_removed << " / " << bad << ", good removed "
              << good_removed
              << " / " << good << ", reprojection RMS " << rms << " px (noise " << noise << ")\n";
    // Of 200 wrong observations at least 180 must go. With a limit of 0.02, fewer than 20 out of
    // 1000 good ones may be lost, and with 0.5 px of noise the RMS must stay below 0.65 px.
    EXPECT_GE(bad_removed, 0.9 * bad);
    EXPECT_LT(good_removed, max_good_removed * good);
    EXPECT_LT(rms, 1.3 * noise);
    EXPECT_EQ(m.keyframes[0]->get_pose_cw(), before.poses[0]);
}

} // namespace

TEST(LocalBundleAdjuster, RemovesBadObservationsAndReturnsToThePixelNoise) {
    camera::equirectangular cam("equi", camera::color_order_t::Gray, 960, 480, 30);
    local_map_options opt;
    opt.bad_fraction = 0.1;
    opt.position_noise = 0.03;
    local_map m = make_local_map(&cam, opt);
    expect_bad_observations_removed(m, cam, opt.pixel_noise, 0.02, "exact pixels");
}

TEST(LocalBundleAdjuster, RemovesBadObservationsOfARenderedMap) {
    camera::equirectangular cam("equi", camera::color_order_t::Gray, 960, 480, 30);
    rendered_map_options opt;
    opt.bad_fraction = 0.1;
    opt.position_noise = 0.03;
    local_map m = make_rendered_local_map(&cam, opt);
    ASSERT_GT(m.landmarks.size(), 300u);
    // Rendered keypoints have no preset noise level, so the measured RMS of the good observations
    // takes its place, and up to 5 % of good removals are tolerated instead of 2 %.
    expect_bad_observations_removed(m, cam, m.true_rms, 0.05, "rendered keypoints");
}

TEST(LocalBundleAdjuster, StopFlagRaisedOnEntryLeavesTheMapAsItWas) {
    camera::equirectangular cam("equi", camera::color_order_t::Gray, 960, 480, 30);
    local_map_options opt;
    opt.num_keyframes = 4;
    opt.num_landmarks = 200;
    // Wrong observations give the second run something to remove, which is how it shows that it
    // ran.
    opt.bad_fraction = 0.2;
    opt.position_noise = 0.03;
    local_map m = make_local_map(&cam, opt);
    const auto before = take(m);
    std::atomic<bool> stop{true};
    optimize::local_bundle_adjuster(borrowing(true)).optimize(m.map_db.get(), m.keyframes.back(), &stop);
    const auto after = take(m);
    EXPECT_EQ(after.poses, before.poses);
    EXPECT_EQ(after.positions, before.positions);
    EXPECT_EQ(after.observations, before.observations);

    // A lowered flag runs.
    stop = false;
    // The first call left the map unchanged, so the same map and snapshot serve again.
    optimize::local_bundle_adjuster(borrowing(true)).optimize(m.map_db.get(), m.keyframes.back(), &stop);
    EXPECT_NE(take(m).observations, before.observations);
}

// Which keyframes keep their pose: the fixed ones.
TEST(LocalBundleAdjuster, LocalAndFixedKeyframes) {
    // One map layout and the keyframe ids whose pose must stay identical; every keyframe not
    // listed must move.
    struct row {
        const char* name;
        int num_keyframes;
        int root;    // -1: none
        int current;
        bool option;
        std::set<unsigned int> fixed;
    };
    // In the second row root 0 is fixed and keyframes 1 and 2 are local, so one more is held and
    // only 2 moves. In the third, holding one of the two local keyframes would leave just one, and
    // both move.
    const std::vector<row> rows{
        {"5 local, none fixed: 2 borrowed", 5, -1, 4, true, {0, 1}},
        {"2 local, 1 fixed: 1 borrowed", 3, 0, 2, true, {0, 1}},
        {"2 local, 0 fixed: none borrowed", 2, -1, 1, true, {}},
        {"option off", 5, -1, 4, false, {}},
        {"the current keyframe is local as the root", 3, 0, 0, false, {}},
        {"a covisible root is fixed", 3, 0, 2, false, {0}},
    };
    camera::equirectangular cam("equi", camera::color_order_t::Gray, 960, 480, 30);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        local_map_options opt;
        opt.num_keyframes = r.num_keyframes;
        opt.num_landmarks = 300;
        // Keyframes start at their true poses; the displaced landmarks are what makes the free
        // ones move.
        opt.position_noise = 0.03;
        // Keyframes close together, so all are covisible.
        local_map m = make_local_map(&cam, opt);
        if (r.root >= 0) {
            m.keyframes[r.root]->graph_node_->set_spanning_root(m.keyframes[r.root]);
        }
        // The rows count on each keyframe seeing all the others; otherwise the local set would be
        // smaller than the row says.
        ASSERT_EQ(m.keyframes[r.current]->graph_node_->get_covisibilities().size(),
                  static_cast<std::size_t>(r.num_keyframes - 1));
        const auto before = take(m);
        optimize::local_bundle_adjuster(borrowing(r.option)).optimize(m.map_db.get(), m.keyframes[r.current], nullptr);
        for (int k = 0; k < r.num_keyframes; ++k) {
            const bool unchanged = m.keyframes[k]->get_pose_cw() == before.poses[k];
            // Tested in both directions: a fixed keyframe that moves fails, and so does a free one
            // that stays put.
            EXPECT_EQ(unchanged, r.fixed.count(k) != 0) << "keyframe " << k;
        }
    }
}

TEST(LocalBundleAdjuster, LandmarkWithoutObservationsAndMarkerWithoutRecord) {
    camera::equirectangular cam("equi", camera::color_order_t::Gray, 960, 480, 30);
    local_map_options opt;
    opt.num_keyframes = 3;
    opt.num_landmarks = 150;
    opt.position_noise = 0.03;
    local_map m = make_local_map(&cam, opt);
    const auto& current = m.keyframes.back();
    // A landmark the keyframe holds that lists no observer.
    int free_index = -1;
    const auto lms = current->get_landmarks();
    for (std::size_t i = 0; i < lms.size() && free_index < 0; ++i) {
        if (lms[i]) {
            // The link is stored on both sides, so the keyframe's entry and the landmark's
            // observation are both removed.
            current->erase_landmark_with_index(static_cast<unsigned int>(i));
            lms[i]->erase_observation(m.map_db.get(), current);
            free_index = static_cast<int>(i);
        }
    }
    auto orphan = std::make_shared<data::landmark>(9000, Eigen::Vector3d(0.3, 0.2, 1.5), current);
    // Only the keyframe's side is linked; without add_observation the landmark knows no observer.
    current->add_landmark(orphan, static_cast<unsigned int>(free_index));
    // A marker whose observer holds no 2-D record of it.
    const vslam::eigen_alloc_vector<Eigen::Vector3d> corners{
        {0.0, 0.0, 2.0}, {0.2, 0.0, 2.0}, {0.2, 0.2, 2.0}, {0.0, 0.2, 2.0}};
    auto mkr = std::make_shared<data::marker>(corners, 3, nullptr);
    mkr->observing_keyframes.push_back(current);
    current->add_marker(mkr);

    const Eigen::Matrix4d pose_before = current->get_pose_cw();
    // Has to exist before the adjuster runs in order to catch its warning.
    log_capture log(spdlog::level::warn);
    optimize::local_bundle_adjuster(borrowing(false)).optimize(m.map_db.get(), current, nullptr);
    EXPECT_NE(log.text().find("warning empty observation"), std::string::npos) << log.text();
    EXPECT_EQ(orphan->get_pos_in_world(), Eigen::Vector3d(0.3, 0.2, 1.5));
    EXPECT_EQ(mkr->corners_pos_w, corners);
    // The odd entries are passed over without giving up the adjustment: the current keyframe still
    // moves.
    EXPECT_NE(current->get_pose_cw(), pose_before);
}

TEST(LocalBundleAdjuster, ChiSquareAtTheThresholdIsAnInlier) {
    // The limit itself still counts as an inlier, and the next larger double is already beyond it.
    EXPECT_FALSE(optimize::exceeds_chi_sq(5.991459846496582, true));
    EXPECT_TRUE(optimize::exceeds_chi_sq(std::nextafter(5.991459846496582, 10.0), true));
    EXPECT_FALSE(optimize::exceeds_chi_sq(7.814730167388916, false));
    // 7.0 lies between the two limits, so the flag alone decides the outcome.
    EXPECT_TRUE(optimize::exceeds_chi_sq(7.0, true));
    EXPECT_FALSE(optimize::exceeds_chi_sq(7.0, false));
}
