/*
 * Checks how keyframes and landmarks refer to each other and what each derives from that link. The
 * scenes come from map_fixture, whose keypoint i has octave i mod 3 and descriptor bytes of i, so
 * expected values can be worked out by hand. A keyframe holds landmarks by keypoint slot, a
 * landmark holds weak references to its observers, and connect_to_keyframe fills both sides. A
 * landmark's descriptor and distance range exist only after their compute or update call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "map_fixture.h"

namespace vslam_test {
namespace {

using data::landmark;

TEST(Keyframe, DerivedPosesIgnoreTheStoredBottomRow) {
    map_fixture fx;
    const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(1.1, Eigen::Vector3d(1, -1, 2).normalized()).toRotationMatrix();
    const Eigen::Vector3d centre(2, -1, 0.5);
    Eigen::Matrix4d pose_cw = pose_cw_at(centre, rot_wc);
    // A rigid transform ends in 0, 0, 0, 1. This odd row must come back unchanged from
    // get_pose_cw, while the inverse has to be built from rotation and translation alone, or the
    // row would leak into pose_wc.
    pose_cw.row(3) << 1, 2, 3, 4;
    auto kf = fx.new_keyframe(0, pose_cw);
    EXPECT_EQ(kf->get_pose_cw(), pose_cw);
    EXPECT_TRUE(kf->get_trans_wc().isApprox(centre, 1e-12));
    EXPECT_EQ(kf->get_pose_wc().row(3), Eigen::RowVector4d(0, 0, 0, 1));
    const Eigen::Matrix3d rot_wc_read = kf->get_pose_wc().topLeftCorner(3, 3);
    EXPECT_TRUE(rot_wc_read.isApprox(rot_wc, 1e-12));
    EXPECT_EQ(kf->get_rot_cw(), pose_cw.topLeftCorner(3, 3));
    EXPECT_EQ(kf->get_trans_cw(), pose_cw.col(3).head<3>());
    EXPECT_FALSE(kf->depth_is_available());
    EXPECT_TRUE(fx.new_keyframe(1, pose_cw, 4, &fx.stereo)->depth_is_available());
}

TEST(Keyframe, MadeFromAFrameCopiesItsDataAndLandmarks) {
    map_fixture fx;
    data::frame frm(1.5, &fx.mono, &fx.orb, fx.observation(6), {});
    frm.set_pose_cw(pose_cw_at(Eigen::Vector3d(1, 2, 3)));
    auto ref = fx.new_keyframe(100);
    auto lm = std::make_shared<landmark>(0, Eigen::Vector3d(0, 0, 1), ref);
    frm.add_landmark(lm, 4);
    auto kf = data::keyframe::make_keyframe(7, frm);
    EXPECT_EQ(kf->id_, 7u);
    EXPECT_EQ(kf->timestamp_, 1.5);
    EXPECT_EQ(kf->observation_.num_keypoints_, 6u);
    EXPECT_EQ(kf->get_landmark(4), lm);
    EXPECT_EQ(kf->get_pose_cw(), frm.get_pose_cw());
    EXPECT_NE(kf->graph_node_, nullptr);
    // Six keypoints give slots 0 to 5, so 6 is the first index past the end for reading and
    // writing alike.
    EXPECT_THROW(kf->get_landmark(6), std::out_of_range);
    EXPECT_THROW(kf->add_landmark(lm, 6), std::out_of_range);

    // The inserter's update makes the keyframe an observer of its landmarks.
    kf->update_landmarks();
    EXPECT_EQ(lm->get_index_in_keyframe(kf), 4);
    EXPECT_TRUE(lm->has_representative_descriptor());
    EXPECT_EQ(cv::norm(lm->get_descriptor(), kf->observation_.descriptors_.row(4), cv::NORM_HAMMING), 0);
}

TEST(Keyframe, TrackedLandmarksCountStereoObservationsTwice) {
    map_fixture fx;
    data::frame_observation stereo_obs = fx.observation(10, &fx.stereo);
    // A negative right x means no stereo match, so keypoint 1 counts once although the camera is
    // stereo. Keypoint 0 keeps 20 - 10 = 10 and counts twice.
    stereo_obs.stereo_x_right_[1] = -1.0f;
    auto stereo_kf = data::keyframe::make_keyframe(0, 0.0, Eigen::Matrix4d::Identity(), &fx.stereo, &fx.orb,
                                                   stereo_obs, {}, {});
    auto mono_a = fx.new_keyframe(1);
    auto mono_b = fx.new_keyframe(2);

    auto seen_stereo = seen_by(0, Eigen::Vector3d(0, 0, 2), {{stereo_kf, 0}, {mono_a, 0}});
    auto seen_no_stereo = seen_by(1, Eigen::Vector3d(0, 0, 2), {{stereo_kf, 1}, {mono_a, 1}});
    auto seen_thrice = seen_by(2, Eigen::Vector3d(0, 0, 2), {{mono_a, 2}, {mono_b, 2}, {stereo_kf, 2}});
    auto erased = seen_by(3, Eigen::Vector3d(0, 0, 2), {{mono_a, 3}, {mono_b, 3}, {stereo_kf, 3}});
    data::map_database map_db(15);
    erased->prepare_for_erasing(&map_db);
    // Putting the erased landmark back fills slot 3 again, so the count has to skip it by its own
    // state and not because the slot is empty.
    mono_a->add_landmark(erased, 3);

    EXPECT_EQ(seen_stereo->num_observations(), 3u);
    EXPECT_EQ(seen_no_stereo->num_observations(), 2u);
    EXPECT_EQ(seen_thrice->num_observations(), 4u);
    // The live landmarks of mono_a have 3, 2 and 4 observations. The threshold is inclusive: 3
    // keeps two of them and 4 keeps only seen_thrice.
    EXPECT_EQ(mono_a->get_num_tracked_landmarks(0), 3u);
    EXPECT_EQ(mono_a->get_num_tracked_landmarks(3), 2u);
    EXPECT_EQ(mono_a->get_num_tracked_landmarks(4), 1u);
}

TEST(Keyframe, MedianDepthIsTheLowerMiddle) {
    map_fixture fx;
    auto kf = fx.new_keyframe(0);
    EXPECT_THROW(kf->compute_median_depth(), std::out_of_range);
    unsigned int id = 0;
    // The camera sits unrotated at the origin, so depth equals world z. The sorted depths 1, 2, 3,
    // 4 give the lower middle value 2, not the mean 2.5.
    for (const double depth : {4.0, 1.0, 3.0, 2.0}) {
        kf->add_landmark(std::make_shared<landmark>(id, Eigen::Vector3d(0.5, 0, depth), kf), id);
        ++id;
    }
    EXPECT_EQ(kf->compute_median_depth(), 2.0f);
    // Signed, the order becomes -5, 1, 2, 3, 4 with 2 in the middle. With true, absolute values 1
    // to 5 are ranked and the middle is 3.
    kf->add_landmark(std::make_shared<landmark>(id, Eigen::Vector3d(0, 0, -5), kf), id);
    EXPECT_EQ(kf->compute_median_depth(false), 2.0f);
    EXPECT_EQ(kf->compute_median_depth(true), 3.0f);
}

TEST(Landmark, RepresentativeDescriptorHasTheSmallestMedianDistanceTiesToTheFirst) {
    map_fixture fx;
    // d(A, B) = 10, d(A, C) = 20, d(B, C) = 30.
    cv::Mat a = descriptor_with_bits(0);
    cv::Mat b = descriptor_with_bits(10);
    // The bits of b are a subset of the 30 leading ones, so bytewise subtraction clears them
    // without borrowing, as in 0xFF - 0x03 = 0xFC, and leaves bits 10 to 29.
    cv::Mat c = descriptor_with_bits(30) - b;
    struct order_case {
        std::vector<cv::Mat> by_id;
        int chosen;
    };
    // With the zero to itself, the sorted distances are 0, 10, 20 for A, 0, 10, 30 for B and 0,
    // 20, 30 for C, so the medians are 10, 10 and 20. A and B tie, and the one seen by the lower
    // keyframe id wins.
    const order_case cases[] = {{{a, b, c}, 0}, {{b, a, c}, 0}, {{c, b, a}, 1}};
    for (const auto& oc : cases) {
        std::vector<std::pair<std::shared_ptr<data::keyframe>, unsigned int>> views;
        for (unsigned int id = 0; id < 3; ++id) {
            data::frame_observation obs = fx.observation(4);
            oc.by_id[id].copyTo(obs.descriptors_.row(2));
            views.emplace_back(data::keyframe::make_keyframe(id, 0.0, Eigen::Matrix4d::Identity(), &fx.mono, &fx.orb,
                                                             obs, {}, {}),
                               2);
        }
        auto lm = seen_by(0, Eigen::Vector3d(0, 0, 3), views);
        EXPECT_FALSE(lm->has_representative_descriptor());
        lm->compute_descriptor();
        ASSERT_TRUE(lm->has_representative_descriptor());
        EXPECT_EQ(cv::norm(lm->get_descriptor(), oc.by_id[oc.chosen], cv::NORM_HAMMING), 0) << oc.chosen;
    }
}

TEST(Landmark, DistanceRangeComesFromTheReferenceKeyframesLevel) {
    map_fixture fx;
    auto ref = fx.new_keyframe(0);
    auto other = fx.new_keyframe(1, pose_cw_at(Eigen::Vector3d(2, 0, 2)));
    // Keypoint 1 lies on level 1.
    auto lm = seen_by(0, Eigen::Vector3d(0, 0, 2), {{ref, 1}, {other, 0}});
    EXPECT_FALSE(lm->has_valid_prediction_parameters());
    lm->update_mean_normal_and_obs_scale_variance();
    EXPECT_TRUE(lm->has_valid_prediction_parameters());
    // The reference is 2 away and sees the point on level 1, so the maximum is 2 * 1.2 = 2.4.
    // Dividing by 1.2^7, the scale of the last of 8 levels, gives the minimum.
    EXPECT_FLOAT_EQ(lm->get_max_valid_distance(), 2.4f);
    EXPECT_NEAR(lm->get_min_valid_distance(), 0.66980f, 1e-5);
    // Directions run from camera centre to landmark: (0, 0, 1) from ref and (-1, 0, 0) from other.
    EXPECT_TRUE(lm->get_obs_mean_normal().isApprox(Eigen::Vector3d(-1, 0, 1).normalized()));
    // The derived values belong to the old position, so moving the point must invalidate them
    // until the next update.
    lm->set_pos_in_world(Eigen::Vector3d(0, 0, 3));
    EXPECT_FALSE(lm->has_valid_prediction_parameters());
}

TEST(Landmark, PredictedScaleLevel) {
    map_fixture fx;
    auto ref = fx.new_keyframe(0);
    auto lm = seen_by(0, Eigen::Vector3d(0, 0, 10), {{ref, 0}});
    const float log_scale = std::log(1.2f);
    EXPECT_EQ(lm->predict_scale_level(5.0f, 8.0f, log_scale), 0u) << "maximum distance not yet computed";
    lm->update_mean_normal_and_obs_scale_variance();
    // The maximum distance is 10, and the level is log(10 / distance) to base 1.2, rounded up and
    // held within 0 to 7. Distance 5 gives 3.80 and so 4, 0.001 gives about 50 and is cut to 7,
    // and 20 goes negative and becomes 0. Zero, which has no finite ratio, must give 0.
    const std::pair<float, unsigned int> cases[] = {{10.0f, 0}, {5.0f, 4}, {20.0f, 0}, {0.001f, 7}, {0.0f, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(lm->predict_scale_level(c.first, 8.0f, log_scale), c.second) << c.first;
    }
}

TEST(Landmark, RecomputationsWithoutAUsableReferenceOrObserverChangeNothing) {
    map_fixture fx;
    auto ref = fx.new_keyframe(0);
    auto observer = fx.new_keyframe(1);
    auto lm = std::make_shared<landmark>(0, Eigen::Vector3d(0, 0, 4), ref);
    EXPECT_FLOAT_EQ(lm->get_observed_ratio(), 1.0f);
    lm->connect_to_keyframe(observer, 0);
    // The reference keyframe does not observe it.
    EXPECT_NO_THROW(lm->update_mean_normal_and_obs_scale_variance());
    EXPECT_FALSE(lm->has_valid_prediction_parameters());
    EXPECT_EQ(lm->get_max_valid_distance(), 0.0f);

    auto lonely = std::make_shared<landmark>(1, Eigen::Vector3d(0, 0, 4), ref);
    EXPECT_NO_THROW(lonely->compute_descriptor());
    EXPECT_FALSE(lonely->has_representative_descriptor());
    EXPECT_TRUE(lonely->get_descriptor().empty());

    // This drops the last owner, since landmarks do not keep their reference keyframe alive. The
    // update then has to cope with a null reference.
    ref.reset();
    EXPECT_EQ(lm->get_ref_keyframe(), nullptr);
    EXPECT_NO_THROW(lm->update_mean_normal_and_obs_scale_variance());
    EXPECT_FALSE(lm->has_valid_prediction_parameters());
}

TEST(Landmark, ObservationsAreOrderedByKeyframeIdAndIndexed) {
    map_fixture fx;
    auto k5 = fx.new_keyframe(5);
    auto k2 = fx.new_keyframe(2);
    auto k9 = fx.new_keyframe(9);
    // Connecting in the order 5, 9, 2 shows that the sorted result does not come from insertion
    // order.
    auto lm = seen_by(0, Eigen::Vector3d(0, 0, 4), {{k5, 3}, {k9, 1}, {k2, 7}});
    std::vector<unsigned int> order;
    for (const auto& obs : lm->get_observations()) {
        order.push_back(obs.first.lock()->id_);
    }
    EXPECT_EQ(order, (std::vector<unsigned int>{2, 5, 9}));
    EXPECT_EQ(lm->get_index_in_keyframe(k2), 7);
    EXPECT_EQ(lm->get_index_in_keyframe(fx.new_keyframe(3)), -1);
    EXPECT_EQ(k9->get_landmark(1), lm);
    EXPECT_TRUE(lm->is_observed_in_keyframe(k5));
    k5->erase_landmark(lm);
    EXPECT_EQ(k5->get_landmark(3), nullptr);
}

} // namespace
} // namespace vslam_test
