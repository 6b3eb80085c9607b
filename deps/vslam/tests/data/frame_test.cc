/*
 * Exercises a frame's ids, its landmark slots, its pose and its visibility test, and then the
 * per-frame records kept for the trajectory. Frames are built from a shared map fixture that
 * supplies the camera, the feature parameters and the keyframes. Visibility is probed by moving a
 * camera along the axis of one landmark whose distance limits are known. The statistics tests
 * store each pose relative to a reference keyframe and multiply it back to compare with the
 * frame's own pose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "data/frame.h"
#include "data/frame_statistics.h"
#include "graph/se3quat.h"
#include "map_fixture.h"

namespace vslam_test {
namespace {

using data::frame;

// The fixture is const here while the constructor takes a non-const camera pointer, hence the
// cast. The frame is given addresses inside the fixture, so the fixture must outlive it.
frame make_frame(const map_fixture& fx, unsigned int num_keypts, double timestamp = 0.0) {
    return frame(timestamp, const_cast<camera::perspective*>(&fx.mono), &fx.orb, fx.observation(num_keypts), {});
}

TEST(Frame, IdsAreConsecutiveCopiesKeepThemAndTheResetRestartsAtZero) {
    map_fixture fx;
    const frame first = make_frame(fx, 5);
    const frame second = make_frame(fx, 5);
    // Compared relative to the first id, because the counter is static and earlier tests in the
    // process may have advanced it.
    EXPECT_EQ(second.id_, first.id_ + 1);
    const frame copy = second;
    EXPECT_EQ(copy.id_, second.id_);
    // Equal data pointers mean that a copied frame shares the descriptor buffer, so a write
    // through one is seen by the other.
    EXPECT_EQ(copy.observation_.descriptors_.data, second.observation_.descriptors_.data);

    frame::next_id_ = 0;
    EXPECT_EQ(make_frame(fx, 5).id_, 0u);
    EXPECT_EQ(make_frame(fx, 5).id_, 1u);
}

TEST(Frame, KeypointIndicesBeyondTheCountAreOutOfRange) {
    map_fixture fx;
    frame empty = make_frame(fx, 0);
    EXPECT_TRUE(empty.get_landmarks().empty());
    auto ref = fx.new_keyframe(0);
    auto lm = std::make_shared<data::landmark>(0, Eigen::Vector3d(0, 0, 1), ref);
    // With no keypoints even index 0 is refused, on adding, reading and erasing alike.
    EXPECT_THROW(empty.add_landmark(lm, 0), std::out_of_range);
    EXPECT_THROW(empty.get_landmark(0), std::out_of_range);
    EXPECT_THROW(empty.erase_landmark_with_index(0), std::out_of_range);
    EXPECT_FALSE(empty.has_landmark(lm));

    frame frm = make_frame(fx, 4);
    EXPECT_THROW(frm.add_landmark(lm, 4), std::out_of_range);
    // Four keypoints allow indices 0 to 3. The refused call must not leave the landmark in the
    // reverse index that has_landmark reads.
    EXPECT_FALSE(frm.has_landmark(lm));
    // Entries before the bad one stay.
    EXPECT_THROW(frm.set_landmarks({nullptr, lm, nullptr, nullptr, lm}), std::out_of_range);
    EXPECT_EQ(frm.get_landmark(1), lm);
}

TEST(Frame, LandmarkAssociationKeepsSlotsAndTheReverseIndexAsTold) {
    map_fixture fx;
    frame frm = make_frame(fx, 8);
    auto ref = fx.new_keyframe(0);
    auto lm = std::make_shared<data::landmark>(0, Eigen::Vector3d(0, 0, 1), ref);
    auto other = std::make_shared<data::landmark>(1, Eigen::Vector3d(0, 0, 2), ref);
    auto never_added = std::make_shared<data::landmark>(2, Eigen::Vector3d(0, 0, 3), ref);

    frm.add_landmark(lm, 3);
    // One landmark may sit in two slots, but the reverse index holds a single position per
    // landmark, and the later call wins.
    frm.add_landmark(lm, 5);
    EXPECT_EQ(frm.get_landmark(3), lm);
    EXPECT_EQ(frm.get_landmark(5), lm);
    EXPECT_TRUE(frm.has_landmark(lm));

    // Erasing a landmark the frame does not know changes nothing and does not throw.
    frm.erase_landmark(never_added);
    EXPECT_EQ(frm.get_landmark(5), lm);

    // The index map gives 5, so only slot 5 is cleared.
    frm.erase_landmark(lm);
    // Slot 3 still holds the landmark although has_landmark now says no, because that answer comes
    // from the reverse index and not from a search of the slots.
    EXPECT_EQ(frm.get_landmark(3), lm);
    EXPECT_EQ(frm.get_landmark(5), nullptr);
    EXPECT_FALSE(frm.has_landmark(lm));

    frm.add_landmark(other, 1);
    frm.erase_landmark_with_index(1);
    EXPECT_FALSE(frm.has_landmark(other));
    EXPECT_EQ(frm.get_landmark(1), nullptr);

    // Four entries for eight slots are accepted: the list may be shorter than the keypoint count,
    // and the slot vector keeps its size of 8.
    frm.set_landmarks({nullptr, other, nullptr, lm});
    EXPECT_EQ(frm.get_landmark(3), lm);
    EXPECT_EQ(frm.get_landmark(1), other);
    EXPECT_EQ(frm.get_landmarks().size(), 8u);
    frm.erase_landmarks();
    EXPECT_FALSE(frm.has_landmark(lm));
    // Clearing empties the slots without shrinking the vector, so keypoint indices stay valid.
    EXPECT_EQ(frm.get_landmarks(), std::vector<std::shared_ptr<data::landmark>>(8));
}

TEST(Frame, PoseDerivesTheWorldFromCameraPoseAndCentre) {
    map_fixture fx;
    frame frm = make_frame(fx, 1);
    EXPECT_FALSE(frm.pose_is_valid_);
    Eigen::Matrix4d pose_cw = Eigen::Matrix4d::Identity();
    pose_cw.block<3, 1>(0, 3) = Eigen::Vector3d(1, -2, 3);
    frm.set_pose_cw(pose_cw);
    EXPECT_TRUE(frm.pose_is_valid_);
    // With no rotation the centre is the negated translation, so (1, -2, 3) gives (-1, 2, -3).
    EXPECT_TRUE(frm.get_pose_wc().col(3).head<3>().isApprox(Eigen::Vector3d(-1, 2, -3)));

    const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    const Eigen::Vector3d centre(0.5, 1.5, -2);
    // Builds the inverse by hand: for a rotation R and centre c in the world, the world-to-camera
    // pose is R^T and -R^T * c. The getters must give R and c back.
    frm.set_pose_cw(graph::SE3Quat(rot_wc.transpose(), -rot_wc.transpose() * centre));
    EXPECT_TRUE(frm.get_trans_wc().isApprox(centre, 1e-12));
    EXPECT_TRUE(frm.get_rot_wc().isApprox(rot_wc, 1e-12));
    EXPECT_TRUE((frm.get_pose_wc() * frm.get_pose_cw()).isApprox(Eigen::Matrix4d::Identity(), 1e-12));
}

// A landmark 10 in front of its reference keyframe at the origin, seen at octave 0: maximum valid
// distance 10, minimum 10 / 1.2^7, normal +z.
struct visible_landmark : map_fixture {
    std::shared_ptr<data::keyframe> ref = new_keyframe(0);
    std::shared_ptr<data::landmark> lm = seen_by(0, Eigen::Vector3d(0, 0, 10), {{ref, 0}});
    // Runs after both members are built. The distance limits and the normal are worked out from
    // the observation, so they have to be updated before a test reads them.
    visible_landmark() { lm->update_mean_normal_and_obs_scale_variance(); }

    frame at_distance(double distance) {
        frame frm(0.0, &mono, &orb, observation(1), {});
        // Moves the camera along z so that the landmark lies at the wanted depth. Distance 5 puts
        // it at z = 5; distance -5 puts it at z = 15, with the landmark behind it.
        frm.set_pose_cw(pose_cw_at(Eigen::Vector3d(0, 0, 10.0 - distance)));
        return frm;
    }
};

TEST(Frame, CanObserveIncludesBothEndsOfTheDistanceBandAndAnEqualAngle) {
    visible_landmark fx;
    // 0.7692308 is about 1 / 1.3, so the band is widened by the same factor at both ends: from
    // about 2.15 up to 13 for limits of 10 / 1.2^7 and 10.
    const float near_end = 0.7692308f * fx.lm->get_min_valid_distance();
    const float far_end = 1.3f * fx.lm->get_max_valid_distance();
    struct band_case {
        double distance;
        float cos_thr;
        bool visible;
    };
    // Each end is tried exactly and one float step outside. The subtraction in at_distance is done
    // in double, whose rounding is far smaller than a float step, so the pairs stay distinct. The
    // camera sits on the landmark's normal, so the cosine is 1: a threshold of 1 passes and the
    // next float above it does not.
    const band_case cases[] = {
        {near_end, 0.5f, true},
        {std::nextafter(near_end, 0.0f), 0.5f, false},
        {far_end, 0.5f, true},
        {std::nextafter(far_end, 100.0f), 0.5f, false},
        {5.0, 1.0f, true},
        {5.0, std::nextafter(1.0f, 2.0f), false},
    };
    for (const auto& c : cases) {
        frame frm = fx.at_distance(c.distance);
        Eigen::Vector2d reproj;
        float x_right = 0;
        unsigned int level = 99;
        EXPECT_EQ(frm.can_observe(fx.lm, c.cos_thr, reproj, x_right, level), c.visible) << c.distance;
        if (!c.visible) {
            // 99 was set before the call, so it shows whether a rejected landmark still wrote its
            // output.
            EXPECT_EQ(level, 99u) << "level written for an invisible landmark";
        }
    }
}

TEST(Frame, CanObservePredictsTheScaleLevelAndRejectsPointsBehind) {
    visible_landmark fx;
    Eigen::Vector2d reproj;
    float x_right;
    unsigned int level = 99;
    ASSERT_TRUE(fx.at_distance(10.0).can_observe(fx.lm, 0.5f, reproj, x_right, level));
    EXPECT_EQ(level, 0u);
    // A point on the optical axis projects onto the principal point.
    EXPECT_TRUE(reproj.isApprox(Eigen::Vector2d(320, 240)));
    ASSERT_TRUE(fx.at_distance(5.0).can_observe(fx.lm, 0.5f, reproj, x_right, level));
    // The level is the logarithm of maximum distance over distance, to base 1.2, rounded up: 10 /
    // 5 = 2 gives about 3.8, hence 4. At distance 10 the ratio is 1 and the level 0.
    EXPECT_EQ(level, 4u);
    EXPECT_FALSE(fx.at_distance(-5.0).can_observe(fx.lm, 0.5f, reproj, x_right, level));
}

TEST(FrameStatistics, RecordsValidAndLostFramesAndClears) {
    map_fixture fx;
    auto ref = fx.new_keyframe(0, pose_cw_at(Eigen::Vector3d(1, 0, 0)));
    data::frame_statistics stats;

    // Ids follow creation, so the frame with the latest timestamp has the lowest id. This
    // separates ordering by id from ordering by time.
    frame later = make_frame(fx, 1, 2.0);
    frame lost_without_pose = make_frame(fx, 1, 1.0);
    frame earlier = make_frame(fx, 1, 0.5);
    later.ref_keyframe_ = earlier.ref_keyframe_ = ref;
    later.set_pose_cw(pose_cw_at(Eigen::Vector3d(2, 0, 0)));
    earlier.set_pose_cw(pose_cw_at(Eigen::Vector3d(3, 0, 0)));

    // Recorded against the id order.
    stats.update_frame_statistics(earlier, false);
    // A frame without a valid pose goes into the lost list only. A frame marked lost that does
    // have a pose still counts as valid, as the call after this one shows.
    stats.update_frame_statistics(lost_without_pose, true);
    stats.update_frame_statistics(later, true);

    EXPECT_EQ(stats.get_num_valid_frames(), 2u);
    const auto refs = stats.get_reference_keyframes();
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs.begin()->first, later.id_);
    EXPECT_EQ(refs.count(lost_without_pose.id_), 0u);
    EXPECT_EQ(stats.get_timestamps().at(earlier.id_), 0.5);
    EXPECT_EQ(stats.get_lost_frames(),
              (std::map<unsigned int, bool>{{later.id_, true}, {lost_without_pose.id_, true}, {earlier.id_, false}}));
    // The stored pose is frame from reference, so multiplying it by the reference's
    // world-to-camera pose gives the frame's pose.
    EXPECT_TRUE((stats.get_relative_cam_poses().at(later.id_) * ref->get_pose_cw()).isApprox(later.get_pose_cw()));

    stats.clear();
    EXPECT_EQ(stats.get_num_valid_frames(), 0u);
    EXPECT_TRUE(stats.get_reference_keyframes().empty());
    EXPECT_TRUE(stats.get_relative_cam_poses().empty());
    EXPECT_TRUE(stats.get_timestamps().empty());
    EXPECT_TRUE(stats.get_lost_frames().empty());
}

TEST(FrameStatistics, ReplacingTheReferenceKeepsEveryCameraPose) {
    map_fixture fx;
    const Eigen::Matrix3d turn = Eigen::AngleAxisd(0.7, Eigen::Vector3d(0, 1, 1).normalized()).toRotationMatrix();
    auto old_ref = fx.new_keyframe(0, pose_cw_at(Eigen::Vector3d(1, 2, 3), turn));
    auto new_ref = fx.new_keyframe(1, pose_cw_at(Eigen::Vector3d(-4, 0.5, 2), turn.transpose()));
    auto unrelated = fx.new_keyframe(2);
    data::frame_statistics stats;

    std::vector<frame> frames;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(make_frame(fx, 1, i));
        // Frame 0 already refers to the new keyframe, so the replacement has to add to an existing
        // group and leave that frame's relative pose alone.
        frames.back().ref_keyframe_ = i == 0 ? new_ref : old_ref;
        frames.back().set_pose_cw(pose_cw_at(Eigen::Vector3d(i, -i, 0.5 * i),
                                             Eigen::AngleAxisd(0.2 * i, Eigen::Vector3d::UnitZ()).toRotationMatrix()));
        stats.update_frame_statistics(frames.back(), false);
    }

    // A keyframe that no frame refers to can be replaced without effect.
    stats.replace_reference_keyframe(unrelated, new_ref);
    EXPECT_EQ(stats.get_reference_keyframes().at(frames[1].id_), old_ref);

    stats.replace_reference_keyframe(old_ref, new_ref);
    const auto refs = stats.get_reference_keyframes();
    const auto rel_poses = stats.get_relative_cam_poses();
    for (const auto& frm : frames) {
        EXPECT_EQ(refs.at(frm.id_), new_ref);
        // The relative poses must be rewritten along with the reference. Changing only the
        // reference would move frames 1 to 3, because the two keyframes have different poses.
        const Eigen::Matrix4d pose_cw = rel_poses.at(frm.id_) * new_ref->get_pose_cw();
        EXPECT_LT((pose_cw - frm.get_pose_cw()).cwiseAbs().maxCoeff(), 1e-12) << frm.id_;
    }
    EXPECT_EQ(stats.get_num_valid_frames(), 4u);

    // The old keyframe holds no frames any more.
    stats.replace_reference_keyframe(old_ref, unrelated);
    // Would fail if the first replacement had left the frames listed under the old keyframe too,
    // since they would now move on to the unrelated one.
    EXPECT_EQ(stats.get_reference_keyframes().at(frames[1].id_), new_ref);
}

} // namespace
} // namespace vslam_test
