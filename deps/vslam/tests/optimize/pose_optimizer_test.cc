/*
 * Checks that the pose optimiser recovers a camera pose from matches between keypoints and
 * landmarks, and that it flags the wrong matches. make_frame builds the input with known answers:
 * a true pose, a disturbed start, noisy keypoints and landmarks, some deliberately swapped.
 * Keypoints, landmarks, truth marks and returned flags are tied together only by their index, so
 * any reordering has to hit all of them alike. The first test measures accuracy on two camera
 * models; the second covers the counts, flags and pose returned when there is too little usable
 * input.
 */
#include <algorithm>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "camera/rectilinear.h"
#include "data/frame.h"
#include "data/map_database.h"
#include "map_world.h"
#include "optimize/pose_optimizer.h"
#include "util/converter.h"

using namespace vslam;
using namespace vslam_test;

namespace {

camera::perspective pinhole() {
    return camera::perspective("pin", camera::setup_type_t::Monocular, camera::color_order_t::Gray, 640, 480, 30, 400,
                               400, 320, 240, 0, 0, 0, 0, 0, 0, 40);
}

// 960 columns span 360 degrees, so one degree is about 2.67 px at the equator and the 1.5 degree
// start error of make_frame is about 4 px there.
camera::equirectangular panorama() {
    return camera::equirectangular("equi", camera::color_order_t::Gray, 960, 480, 30);
}

// One frame of the room: keypoints with 1 px noise, their landmarks, a share of them
// associated with the wrong landmark.
struct frame_case {
    Eigen::Matrix4d truth;
    Eigen::Matrix4d initial;
    std::vector<cv::KeyPoint> keypts;
    std::vector<std::shared_ptr<data::landmark>> landmarks;
    // True where the landmark at the same index is not the point that produced the keypoint; the
    // optimiser never receives this.
    std::vector<bool> wrong;
    double mean_depth = 0.0;
    // Every landmark is constructed with this keyframe, so it is kept here to live as long as they
    // do.
    std::shared_ptr<data::keyframe> owner;
};

frame_case make_frame(camera::base* cam, int count, double wrong_share, std::uint32_t seed, double noise_px) {
    static const scene world = make_room(3);
    // The same seed repeats a frame only with the same standard library, because the distributions
    // and std::shuffle are not fixed across implementations.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, noise_px);
    frame_case f;
    const Eigen::Matrix3d rot_wc = (Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitY()) *
                                    Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitX()))
                                       .toRotationMatrix();
    f.truth = pose_from(rot_wc, Eigen::Vector3d(0.3, -0.2, -0.5));
    const Eigen::Matrix3d tilt = Eigen::AngleAxisd(1.5 * M_PI / 180.0, Eigen::Vector3d(1, 2, 0.5).normalized())
                                     .toRotationMatrix();
    f.initial = f.truth;
    f.initial.block<3, 3>(0, 0) = tilt * f.truth.block<3, 3>(0, 0);
    f.initial.block<3, 1>(0, 3) += Eigen::Vector3d(0.04, -0.03, 0.02);
    f.owner = make_test_keyframe(0, f.truth, cam, &test_orb_params(), {});

    const auto seen = visible_points(world, *cam, f.truth, count, rng);
    // The first num_wrong entries become wrong matches, for example 300 * 0.3 = 90. Rounding
    // matters because the product may land just below a whole number.
    const int num_wrong = static_cast<int>(std::lround(count * wrong_share));
    for (int i = 0; i < count; ++i) {
        const Eigen::Vector2d px = seen[i].pixel + Eigen::Vector2d(noise(rng), noise(rng));
        f.keypts.push_back(keypoint_at(px));
        Eigen::Vector3d pos = seen[i].pos_w;
        const bool wrong = i < num_wrong;
        if (wrong) {
            // Another visible point, far from this keypoint.
            Eigen::Vector2d other;
            // The keypoint stays and only the landmark position is replaced, by a point at least
            // 30 px away so that noise cannot make it look right. On the panorama the 19 px border
            // in sees leaves points at opposite side edges at least 38 px apart across the seam as
            // well.
            do {
                pos = random_surface_point(world, rng);
            } while (!sees(world, *cam, f.truth, pos, other) || (other - seen[i].pixel).norm() < 30.0);
        }
        f.wrong.push_back(wrong);
        // Depth here is the distance to the camera centre, not z, so it also suits the panorama.
        // It uses the true point even for a wrong match.
        f.mean_depth += (f.truth.block<3, 3>(0, 0) * seen[i].pos_w + f.truth.block<3, 1>(0, 3)).norm() / count;
        f.landmarks.push_back(std::make_shared<data::landmark>(100 + i, pos, f.owner));
    }
    // Wrong associations spread over the list.
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i) {
        order[i] = i;
    }
    // One permutation is applied to all three lists below, so index i still joins a keypoint with
    // its landmark and its mark.
    std::shuffle(order.begin(), order.end(), rng);
    frame_case shuffled = f;
    for (int i = 0; i < count; ++i) {
        shuffled.keypts[i] = f.keypts[order[i]];
        shuffled.landmarks[i] = f.landmarks[order[i]];
        shuffled.wrong[i] = f.wrong[order[i]];
    }
    return shuffled;
}

} // namespace

TEST(PoseOptimizer, FindsThePoseAndTheWrongAssociations) {
    camera::perspective pin = pinhole();
    camera::equirectangular equi = panorama();
    // With 1 px noise about 5 % of the right associations fall outside the 95 % gate, so
    // the precision is bounded near 0.9 there.
    struct {
        // With 300 matches, 90 wrong, 1 px noise puts about 5 % of the 210 right ones, some 10,
        // outside the gate: 90 / 100 gives 0.9. At 0.5 px the same gate is twice as wide relative
        // to the noise and almost no right match falls outside.
        double noise_px;
        double min_precision;
    } const levels[] = {{1.0, 0.8}, {0.5, 0.95}};
    for (const auto& level : levels)
    for (camera::base* cam : std::initializer_list<camera::base*>{&pin, &equi}) {
        const frame_case f = make_frame(cam, 300, 0.3, 17, level.noise_px);
        const optimize::pose_optimizer optimizer(4, 10);
        graph::SE3Quat pose;
        std::vector<bool> flags;
        const unsigned int inliers = optimizer.optimize(f.initial, observation_of(f.keypts), &test_orb_params(), cam, f.landmarks,
                                                        pose, flags);
        ASSERT_EQ(flags.size(), f.keypts.size());
        int true_pos = 0;
        int flagged = 0;
        int wrong = 0;
        for (std::size_t i = 0; i < flags.size(); ++i) {
            flagged += flags[i] ? 1 : 0;
            wrong += f.wrong[i] ? 1 : 0;
            true_pos += (flags[i] && f.wrong[i]) ? 1 : 0;
        }
        EXPECT_EQ(inliers, flags.size() - flagged);
        // A set flag means outlier. If nothing were flagged this would be 0 / 0, a NaN, and the
        // comparison below would fail as it should.
        const double precision = static_cast<double>(true_pos) / flagged;
        const double recall = static_cast<double>(true_pos) / wrong;
        const Eigen::Matrix4d est = util::converter::to_eigen_mat(pose);
        const double rot_err = degrees_between(est.block<3, 3>(0, 0), f.truth.block<3, 3>(0, 0));
        const double centre_err =
            (camera_centre(est) - camera_centre(f.truth)).norm() / f.mean_depth;
        std::cout << cam->name_ << ": precision " << precision << ", recall " << recall << ", rotation " << rot_err
                  << " deg, centre " << 100.0 * centre_err << " % of mean depth " << f.mean_depth << "\n";
        EXPECT_GE(precision, level.min_precision) << cam->name_;
        // With 90 wrong matches, at least 86 have to be flagged.
        EXPECT_GE(recall, 0.95) << cam->name_;
        EXPECT_LT(rot_err, 0.1) << cam->name_;
        EXPECT_LT(centre_err, 0.01) << cam->name_;

        // The frame overload gives the same answer.
        data::frame frm(0.0, cam, &test_orb_params(), observation_of(f.keypts), {});
        frm.set_pose_cw(f.initial);
        // The landmark index must equal the keypoint index, as in the list passed to the other
        // overload.
        for (std::size_t i = 0; i < f.landmarks.size(); ++i) {
            frm.add_landmark(f.landmarks[i], static_cast<unsigned int>(i));
        }
        graph::SE3Quat pose_2;
        std::vector<bool> flags_2;
        EXPECT_EQ(optimizer.optimize(frm, pose_2, flags_2), inliers);
        EXPECT_EQ(flags_2, flags);
        // Exact equality, without a tolerance, holds only if both overloads run the same
        // arithmetic on the observations in the same order.
        EXPECT_EQ(util::converter::to_eigen_mat(pose_2), est);
    }
}

TEST(PoseOptimizer, CountsAndUnusableObservations) {
    camera::perspective cam = pinhole();
    const frame_case f = make_frame(&cam, 30, 0.0, 23, 0.3);
    const optimize::pose_optimizer optimizer(4, 10);

    // No keypoints: 0, no flags, pose untouched.
    {
        // The translation (7, 7, 7) is a marker: finding it afterwards shows that the pose was not
        // written. The three true flags likewise show that the list is really cleared.
        graph::SE3Quat pose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(7, 7, 7));
        std::vector<bool> flags(3, true);
        EXPECT_EQ(optimizer.optimize(f.initial, observation_of({}), &test_orb_params(), &cam, {}, pose, flags), 0u);
        EXPECT_TRUE(flags.empty());
        EXPECT_EQ(pose.translation(), Eigen::Vector3d(7, 7, 7));
    }
    // Four usable observations among null and erased landmarks: 0, flags false, pose untouched.
    {
        data::map_database map_db(15);
        // This copies the pointers, not the landmarks. Setting an entry to null leaves f alone,
        // but prepare_for_erasing acts on objects f shares, which is why the cases further down
        // use a new frame.
        auto landmarks = f.landmarks;
        for (std::size_t i = 4; i < landmarks.size(); ++i) {
            if (i % 2 == 0) {
                landmarks[i] = nullptr;
            } else {
                landmarks[i]->prepare_for_erasing(&map_db);
            }
        }
        graph::SE3Quat pose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(7, 7, 7));
        std::vector<bool> flags;
        EXPECT_EQ(optimizer.optimize(f.initial, observation_of(f.keypts), &test_orb_params(), &cam, landmarks, pose, flags), 0u);
        EXPECT_EQ(flags, std::vector<bool>(f.keypts.size(), false));
        EXPECT_EQ(pose.translation(), Eigen::Vector3d(7, 7, 7));
    }
    // With 0.3 px noise and no wrong matches, all 30 observations should stay inliers, so the
    // counts below can be exact.
    const frame_case g = make_frame(&cam, 30, 0.0, 24, 0.3);
    // No pass: the input pose comes back with the usable count.
    {
        const optimize::pose_optimizer none(0, 10);
        graph::SE3Quat pose;
        std::vector<bool> flags;
        EXPECT_EQ(none.optimize(g.initial, observation_of(g.keypts), &test_orb_params(), &cam, g.landmarks, pose, flags), 30u);
        // The tolerance leaves room for rounding in the conversion to SE3Quat and back.
        EXPECT_TRUE(util::converter::to_eigen_mat(pose).isApprox(g.initial, 1e-12));
    }
    // One pass moves the pose to the truth as well.
    {
        const optimize::pose_optimizer one(1, 10);
        graph::SE3Quat pose;
        std::vector<bool> flags;
        EXPECT_EQ(one.optimize(g.initial, observation_of(g.keypts), &test_orb_params(), &cam, g.landmarks, pose, flags), 30u);
        // The start is 1.5 degrees off, so the single pass has to remove at least four fifths of
        // the rotation error.
        EXPECT_LT(degrees_between(util::converter::to_eigen_mat(pose).block<3, 3>(0, 0), g.truth.block<3, 3>(0, 0)),
                  0.3);
    }
    // Six observations, two of them far off: the pass leaves fewer than 5 inliers, so the
    // passes stop and that count comes back with the pose of that pass.
    {
        std::vector<cv::KeyPoint> keypts(g.keypts.begin(), g.keypts.begin() + 6);
        // With entries 1 and 4 shifted, at most four of the six can remain inliers. Unlike the
        // case with four usable observations, the six are enough to start, so the pose is written
        // and the count is not 0.
        keypts[1].pt.x += 80.0f;
        keypts[4].pt.y -= 90.0f;
        std::vector<std::shared_ptr<data::landmark>> lms(g.landmarks.begin(), g.landmarks.begin() + 6);
        graph::SE3Quat pose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(7, 7, 7));
        std::vector<bool> flags;
        const unsigned int inliers =
            optimizer.optimize(g.initial, observation_of(keypts), &test_orb_params(), &cam, lms, pose, flags);
        EXPECT_LT(inliers, 5u);
        EXPECT_EQ(inliers, std::count(flags.begin(), flags.end(), false));
        EXPECT_TRUE(flags[1] && flags[4]);
        EXPECT_NE(pose.translation(), Eigen::Vector3d(7, 7, 7));
    }
    // A landmark list shorter than the keypoints is an error, after the flags are reset.
    {
        std::vector<std::shared_ptr<data::landmark>> short_list(g.landmarks.begin(), g.landmarks.begin() + 10);
        graph::SE3Quat pose;
        // Two true flags go in and 30 false ones must come out, which shows that the reset happens
        // before the exception.
        std::vector<bool> flags(2, true);
        EXPECT_THROW(optimizer.optimize(g.initial, observation_of(g.keypts), &test_orb_params(), &cam, short_list, pose, flags),
                     std::out_of_range);
        EXPECT_EQ(flags, std::vector<bool>(g.keypts.size(), false));
    }
}
