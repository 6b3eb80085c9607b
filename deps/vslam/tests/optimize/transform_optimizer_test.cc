/*
 * Checks that the optimiser recovers the similarity between two keyframes from landmark matches
 * and throws out the wrong ones. make_loop builds a scene with a known answer and a record of
 * which matches are wrong, and perturbed supplies a start near that answer. The optimiser works on
 * its arguments: it refines the similarity in place and sets rejected matches to null. For that
 * reason a run gets either a freshly built scene or a match list of its own.
 */
#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "camera/rectilinear.h"
#include "map_world.h"
#include "optimize/transform_optimizer.h"

using namespace vslam;
using namespace vslam_test;

namespace {

// Two keyframes of one place in two maps related by a similarity: keyframe 1's landmarks
// are keyframe 2's carried by S12 into keyframe 1's map. A share of the matches pair a
// keypoint of keyframe 1 with an unrelated landmark of keyframe 2.
struct loop_case {
    graph::Sim3 truth;
    std::shared_ptr<data::keyframe> kf1;
    std::shared_ptr<data::keyframe> kf2;
    // Entry i belongs to keypoint i of keyframe 1 and holds a landmark of keyframe 2.
    std::vector<std::shared_ptr<data::landmark>> matches;
    // Kept apart from matches because the optimiser nulls entries there, while this record has to
    // survive the run.
    std::vector<bool> wrong;
};

// Points are drawn in camera 1 coordinates and carried into camera 2 by the inverse of the truth,
// so both projections use an identity pose. The keyframe poses only place the points in their
// separate maps.
loop_case make_loop(camera::base* cam, int count, double wrong_share, std::uint32_t seed, double noise_px = 0.25) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::normal_distribution<double> noise(0.0, noise_px);
    loop_case c;
    // The truth maps camera 2 coordinates to camera 1 coordinates, so a length of 1 seen from
    // keyframe 2 is 1.3 seen from keyframe 1.
    c.truth = graph::Sim3(Eigen::AngleAxisd(0.3, Eigen::Vector3d(0.2, 1.0, 0.1).normalized()).toRotationMatrix(),
                          Eigen::Vector3d(0.4, -0.1, 0.3), 1.3);
    const Eigen::Matrix4d pose1 =
        pose_from(Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitY()).toRotationMatrix(), Eigen::Vector3d(1, 0, 2));
    const Eigen::Matrix4d pose2 =
        pose_from(Eigen::AngleAxisd(-0.5, Eigen::Vector3d::UnitX()).toRotationMatrix(), Eigen::Vector3d(-2, 1, 0));
    const graph::SE3Quat t1 = util::converter::to_g2o_SE3(pose1);
    const graph::SE3Quat t2 = util::converter::to_g2o_SE3(pose2);
    std::vector<cv::KeyPoint> keypts1;
    std::vector<cv::KeyPoint> keypts2;
    vslam::eigen_alloc_vector<Eigen::Vector3d> pos1;
    vslam::eigen_alloc_vector<Eigen::Vector3d> pos2;
    while (static_cast<int>(keypts1.size()) < count) {
        // In front of a pinhole camera; all around a panoramic one.
        Eigen::Vector3d p1(3.0 * unit(rng), 2.0 * unit(rng), 4.0 + 3.0 * unit(rng));
        if (cam->model_type_ == camera::model_type_t::Equirectangular) {
            // The distance from the camera lies between 1 and 6, and the factor 0.6 keeps
            // directions away from the poles of the panorama.
            p1 = (3.5 + 2.5 * unit(rng)) * Eigen::Vector3d(unit(rng), 0.6 * unit(rng), unit(rng)).normalized();
        }
        const Eigen::Vector3d p2 = c.truth.inverse().map(p1);
        Eigen::Vector2d px1;
        Eigen::Vector2d px2;
        float x_right = 0.0f;
        const Eigen::Matrix3d id = Eigen::Matrix3d::Identity();
        // A rejected point is skipped before any list grows, so the four lists stay equally long
        // and index i means the same point in all of them. The depth floor of 0.5 in camera 2
        // applies to the panoramic camera too.
        if (p2(2) <= 0.5 || !cam->reproject_to_image(id, Eigen::Vector3d::Zero(), p1, px1, x_right) ||
            !cam->reproject_to_image(id, Eigen::Vector3d::Zero(), p2, px2, x_right)) {
            continue;
        }
        keypts1.push_back(keypoint_at(px1 + Eigen::Vector2d(noise(rng), noise(rng))));
        keypts2.push_back(keypoint_at(px2 + Eigen::Vector2d(noise(rng), noise(rng))));
        pos1.push_back(t1.inverse().map(p1));
        pos2.push_back(t2.inverse().map(p2));
    }
    c.kf1 = make_test_keyframe(1, pose1, cam, &test_orb_params(), keypts1);
    c.kf2 = make_test_keyframe(2, pose2, cam, &test_orb_params(), keypts2);
    std::vector<std::shared_ptr<data::landmark>> lms2;
    for (int i = 0; i < count; ++i) {
        auto lm1 = std::make_shared<data::landmark>(1000 + i, pos1[i], c.kf1);
        // The link is set in both directions, from landmark to keyframe and back, with the list
        // index as keypoint index. A later test breaks single directions to see how the optimiser
        // treats such entries.
        lm1->add_observation(c.kf1, i);
        c.kf1->add_landmark(lm1, i);
        auto lm2 = std::make_shared<data::landmark>(2000 + i, pos2[i], c.kf2);
        lm2->add_observation(c.kf2, i);
        c.kf2->add_landmark(lm2, i);
        lms2.push_back(lm2);
    }
    const int num_wrong = static_cast<int>(std::lround(count * wrong_share));
    for (int i = 0; i < count; ++i) {
        // With count 60 and a share of 0.2, num_wrong is 12 and the indices 0, 5, up to 55 are
        // wrong; match 0 gets landmark 30 and match 30 gets landmark 0. Only every fifth index is
        // eligible, so a share above 0.2 adds no more wrong matches.
        const bool wrong = i % 5 == 0 && i / 5 < num_wrong;
        c.matches.push_back(wrong ? lms2[(i + count / 2) % count] : lms2[i]);
        c.wrong.push_back(wrong);
    }
    return c;
}

// The start is off by 0.03 rad and about 0.07 in translation. Its scale is set to 1.22 whatever
// the scale of s, and tests compare against that number.
graph::Sim3 perturbed(const graph::Sim3& s) {
    const Eigen::Matrix3d tilt = Eigen::AngleAxisd(0.03, Eigen::Vector3d(1, 0, 1).normalized()).toRotationMatrix();
    return graph::Sim3(tilt * s.rotation().toRotationMatrix(), s.translation() + Eigen::Vector3d(0.05, 0.03, -0.04),
                       1.22);
}

} // namespace

TEST(TransformOptimizer, RecoversAKnownSimilarity) {
    camera::perspective pin("pin", camera::setup_type_t::Monocular, camera::color_order_t::Gray, 640, 480, 30, 400,
                            400, 320, 240, 0, 0, 0, 0, 0, 0, 40);
    camera::equirectangular equi("equi", camera::color_order_t::Gray, 960, 480, 30);
    for (camera::base* cam : std::initializer_list<camera::base*>{&pin, &equi}) {
        loop_case c = make_loop(cam, 60, 0.2, 5);
        graph::Sim3 s12 = perturbed(c.truth);
        const optimize::transform_optimizer optimizer(false, 10);
        const unsigned int inliers = optimizer.optimize(c.kf1, c.kf2, c.matches, s12, 10.0f);
        // Rejected entries are nulled in place and not removed, so the index still names the
        // keypoint of keyframe 1.
        EXPECT_EQ(c.matches.size(), 60u);
        int kept_wrong = 0;
        int dropped_right = 0;
        for (std::size_t i = 0; i < c.matches.size(); ++i) {
            kept_wrong += (c.wrong[i] && c.matches[i]) ? 1 : 0;
            dropped_right += (!c.wrong[i] && !c.matches[i]) ? 1 : 0;
        }
        EXPECT_EQ(kept_wrong, 0) << cam->name_;
        EXPECT_LE(dropped_right, 2) << cam->name_;
        // Of 60 matches 12 are wrong, which leaves 48 right ones; the count returned must agree
        // with the entries still set.
        EXPECT_EQ(inliers, 48u - dropped_right) << cam->name_;
        std::cout << cam->name_ << ": scale " << s12.scale() << ", translation error "
                  << (s12.translation() - c.truth.translation()).norm() << ", rotation error "
                  << s12.rotation().angularDistance(c.truth.rotation()) << " rad, " << inliers << " inliers\n";
        // A panoramic pixel spans 2.6 times the angle of a pinhole one here.
        const double bound = cam == &pin ? 1e-3 : 3e-3;
        EXPECT_NEAR(s12.scale(), 1.3, bound) << cam->name_;
        EXPECT_LT((s12.translation() - c.truth.translation()).norm(), bound * 1.3) << cam->name_;
        EXPECT_LT(s12.rotation().angularDistance(c.truth.rotation()), bound) << cam->name_;

        // With the scale held, the scale stays.
        loop_case d = make_loop(cam, 60, 0.2, 5);
        graph::Sim3 held = perturbed(d.truth);
        EXPECT_GT(optimize::transform_optimizer(true, 10).optimize(d.kf1, d.kf2, d.matches, held, 10.0f), 10u);
        EXPECT_EQ(held.scale(), 1.22);
    }
}

TEST(TransformOptimizer, GateAfterTheFirstStage) {
    camera::perspective pin("pin", camera::setup_type_t::Monocular, camera::color_order_t::Gray, 640, 480, 30, 400,
                            400, 320, 240, 0, 0, 0, 0, 0, 0, 40);
    const optimize::transform_optimizer optimizer(false, 10);
    // 10 matches left run the second stage; 9 give 0 with S12 as it came.
    for (const int count : {10, 9}) {
        loop_case c = make_loop(&pin, 20, 0.0, 9);
        for (int i = count; i < 20; ++i) {
            c.matches[i] = nullptr;
        }
        graph::Sim3 s12 = perturbed(c.truth);
        const graph::Sim3 before = s12;
        const unsigned int inliers = optimizer.optimize(c.kf1, c.kf2, c.matches, s12, 10.0f);
        if (count == 10) {
            EXPECT_EQ(inliers, 10u);
            // The bound is wider than in the test above, as ten noisy matches fix the scale less
            // firmly than 48.
            EXPECT_NEAR(s12.scale(), 1.3, 1e-2);
        } else {
            EXPECT_EQ(inliers, 0u);
            EXPECT_EQ(s12.scale(), before.scale());
            EXPECT_EQ(s12.translation(), before.translation());
        }
    }
    // Entries kept out of the graph stay as they are: a null keyframe-1 landmark, an erased
    // landmark, a landmark keyframe 2 does not observe.
    {
        loop_case c = make_loop(&pin, 20, 0.0, 11);
        c.kf1->erase_landmark_with_index(0);
        auto stranger = std::make_shared<data::landmark>(9999, Eigen::Vector3d(0, 0, 5), c.kf1);
        c.matches[1] = stranger;
        const auto kept0 = c.matches[0];
        graph::Sim3 s12 = perturbed(c.truth);
        // Two of the 20 entries are left out, which gives 18. Both stay non-null, so a non-null
        // entry alone does not prove an inlier.
        EXPECT_EQ(optimizer.optimize(c.kf1, c.kf2, c.matches, s12, 10.0f), 18u);
        EXPECT_EQ(c.matches[0], kept0);
        EXPECT_EQ(c.matches[1], stranger);
    }
    // No valid match: 0 and S12 unchanged.
    {
        loop_case c = make_loop(&pin, 12, 0.0, 13);
        std::vector<std::shared_ptr<data::landmark>> none(12);
        graph::Sim3 s12 = perturbed(c.truth);
        EXPECT_EQ(optimizer.optimize(c.kf1, c.kf2, none, s12, 10.0f), 0u);
        EXPECT_EQ(s12.scale(), 1.22);
        // A list longer than keyframe 1's landmarks is an error.
        std::vector<std::shared_ptr<data::landmark>> too_long(13, c.matches[0]);
        EXPECT_THROW(optimizer.optimize(c.kf1, c.kf2, too_long, s12, 10.0f), std::out_of_range);
    }
}
