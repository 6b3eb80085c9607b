/*
 * Tests the robust matcher first on hand-made descriptors and bearings, where each expected pair
 * can be worked out by hand, then on two rendered panoramas with known geometry. The small cases
 * pin down the distance limit, the ratio test, the one-to-one rule, the epipolar limits and the
 * pair count the solver needs. Output vectors often go in with stale content, so the checks also
 * show that the matcher replaces it. The render test accepts a share of true pairs, not an exact
 * list.
 */
#include <cmath>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "data/landmark.h"
#include "map_fixture.h"
#include "match/robust.h"
#include "match_fixture.h"
#include "render_pair.h"
#include "solve/essential_solver.h"
#include "util/converter.h"

using namespace vslam;
using vslam_test::bits_descriptor;
using vslam_test::grid_camera;
using vslam_test::keyframe_of;
using vslam_test::landmark_at;
using vslam_test::make_observation;

namespace {

using landmarks = std::vector<std::shared_ptr<data::landmark>>;
using index_pairs = std::vector<std::pair<int, int>>;

// Gives every keypoint a landmark, all at one position, since the tests that use it depend on
// descriptors and indices and not on where the landmarks are. Landmarks are appended in keypoint
// order, so with an empty lms on entry lms[i] belongs to keypoint i.
std::shared_ptr<data::keyframe> keyframe_with_landmarks(const std::vector<vslam_test::keypoint_entry>& entries,
                                                        landmarks& lms) {
    auto keyfrm = keyframe_of(1, grid_camera(), make_observation(entries));
    for (unsigned int i = 0; i < entries.size(); ++i) {
        lms.push_back(landmark_at(100 + i, keyfrm, i, Eigen::Vector3d(0, 0, 5)));
    }
    return keyfrm;
}

double deg(double d) {
    return d * M_PI / 180.0;
}

} // namespace

// The limits are tested from both sides. At ratio 0.75 a second-best distance of 40 allows a best
// of 0.75 * 40 = 30, so 30 passes and 31 fails. The passing case expects {1, 0} because the nearer
// descriptor is entry 1 of the first view.
TEST(RobustMatcher, BruteForceLimitsRatioAndOrder) {
    struct brute_case {
        const char* name;
        std::vector<int> first_view_bits;  // descriptors with that many bits set from bit 0
        index_pairs expected;
    };
    // Keyframe descriptor: no bit set. A first-view descriptor of n bits is n away.
    const std::vector<brute_case> cases = {
        {"best 50 alone", {50}, {{0, 0}}},
        {"best 51 alone", {51}, {}},
        {"ratio 30 / 40 passes", {40, 30}, {{1, 0}}},
        {"ratio 31 / 40 fails", {40, 31}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        landmarks lms;
        const auto keyfrm = keyframe_with_landmarks({{10, 10, 0, 0, bits_descriptor(0)}}, lms);
        std::vector<vslam_test::keypoint_entry> entries;
        for (int bits : c.first_view_bits) {
            entries.push_back({20, 20, 0, 0, bits_descriptor(bits)});
        }
        // The stale pair must be gone afterwards, also in the cases that match nothing.
        index_pairs pairs{{7, 7}};
        EXPECT_EQ(match::robust(0.75f, true).brute_force_match(make_observation(entries), keyfrm, pairs),
                  c.expected.size());
        EXPECT_EQ(pairs, c.expected);
    }

    // Keyframe keypoint 0 takes first-view keypoint 2 (distance 1); keypoint 1 then takes
    // keypoint 0 (22 against 42). Each first-view keypoint is taken once; keypoints without a
    // landmark are never searched; pairs come back in first-view order.
    landmarks lms;
    const auto keyfrm = keyframe_with_landmarks({{10, 10, 0, 0, bits_descriptor(0)},
                                                 {10, 10, 0, 0, bits_descriptor(2)},
                                                 {10, 10, 0, 0, bits_descriptor(20, 100)}},
                                                lms);
    // Keypoint 2 has the same descriptor as first-view keypoint 0, so with its landmark still in
    // place it would be a perfect match at distance 0.
    keyfrm->erase_landmark_with_index(2);
    index_pairs pairs;
    // Keyframe keypoint 1 is also just 1 bit from first-view keypoint 2, but that one is already
    // taken. Its choice is then between 22 and 42, and 22 is below 0.8 * 42 = 33.6.
    const auto obs = make_observation({{20, 20, 0, 0, bits_descriptor(20, 100)}, {20, 20, 0, 0, bits_descriptor(40, 200)},
                                       {20, 20, 0, 0, bits_descriptor(1)}});
    EXPECT_EQ(match::robust(0.8f, false).brute_force_match(obs, keyfrm, pairs), 2u);
    EXPECT_EQ(pairs, (index_pairs{{0, 1}, {2, 0}}));
}

TEST(RobustMatcher, SevenPairsAreTooFewForTheSolver) {
    std::vector<vslam_test::keypoint_entry> entries;
    for (int i = 0; i < 7; ++i) {
        // Each descriptor sets 30 bits in its own 32-bit stretch, so a keypoint is at distance 0
        // from its twin and 60 from the others. Matching is unambiguous, and only the number of
        // pairs can make the solver step fail.
        entries.push_back({static_cast<float>(50 + 60 * i), static_cast<float>(100 + 30 * i), 0, 0,
                         bits_descriptor(30, 32 * i)});
    }
    landmarks lms;
    const auto keyfrm = keyframe_with_landmarks(entries, lms);
    const auto frm = vslam_test::frame_of(grid_camera(), make_observation(entries));
    const match::robust matcher(0.75f, false);
    // The wrong size and the non-null entries show that the result is resized to one slot per
    // keypoint of the frame and cleared, even when the call returns 0.
    landmarks matched(2, lms[0]);
    EXPECT_EQ(matcher.match_frame_and_keyframe(frm, keyfrm, matched, true), 0u);
    EXPECT_EQ(matched, landmarks(7));

    const auto keyfrm_1 = keyframe_of(2, grid_camera(), make_observation(entries));
    EXPECT_EQ(matcher.match_keyframes(keyfrm_1, keyfrm, matched, true, true), 0u);
    EXPECT_EQ(matched, landmarks(7));
    // With the flag off all seven matches come back, so the zero above comes from the solver step
    // and not from the descriptor matching.
    EXPECT_EQ(matcher.match_keyframes(keyfrm_1, keyfrm, matched, false), 7u);
    EXPECT_EQ(matched, lms);

    // A keyframe without landmarks offers nothing to match. matched still holds seven landmarks
    // from the call before, and they have to be cleared.
    const auto bare = keyframe_of(3, grid_camera(), make_observation(entries));
    EXPECT_EQ(matcher.match_keyframes(keyfrm_1, bare, matched, false), 0u);
    EXPECT_EQ(matched, landmarks(7));
}

TEST(RobustMatcher, TriangulationSearchGeometry) {
    // Keyframe 1 at the origin, keyframe 2 one unit along x, both unrotated: E_12 = [c2]x.
    // Keypoint i of keyframe 1 looks along z, so its epipolar plane is y = 0, and a keyframe-2
    // bearing (-1, 5 tan a, 5) lies the angle a off it. The epipole is -x.
    camera::equirectangular cam("eq", camera::color_order_t::Gray, 640, 320, 30);
    const Eigen::Vector3d centre_2(1, 0, 0);
    const Eigen::Matrix3d E_12 = util::converter::to_skew_symmetric_mat(centre_2);
    Eigen::Matrix4d pose_2 = Eigen::Matrix4d::Identity();
    // The translation of a camera-from-world pose is -R * c, which is just -c here because R is
    // the identity.
    pose_2.block<3, 1>(0, 3) = -centre_2;
    auto off_plane = [](double a_deg) { return Eigen::Vector3d(-1, 5 * std::tan(deg(a_deg)), 5).normalized(); };
    // These bearings have y = 0, so they lie on the epipolar plane at any angle. Whether they are
    // accepted thus depends on the distance to the epipole alone.
    auto from_epipole = [](double a_deg) { return Eigen::Vector3d(-std::cos(deg(a_deg)), 0, std::sin(deg(a_deg))); };

    struct tri_case {
        const char* name;
        int octave_1;
        std::vector<Eigen::Vector3d> bearings_2;
        std::vector<int> descriptor_bits_2;  // distance to keypoint 1's descriptor
        bool stereo;
        int expected;  // keyframe-2 index paired with keypoint 0, or -1
    };
    // The off-plane cases put the limit between 0.19 and 0.21 at octave 0 and between 0.23 and
    // 0.25 at octave 1, so it grows with the octave of keypoint 1. The epipole cases put that
    // limit between 2.9 and 3.1 degrees, and a stereo keypoint is exempt from it. A distance of 50
    // is still accepted.
    const std::vector<tri_case> cases = {
        {"0.19 degrees off at octave 0", 0, {off_plane(0.19)}, {10}, false, 0},
        {"0.21 degrees off at octave 0", 0, {off_plane(-0.21)}, {10}, false, -1},
        {"0.23 degrees off at octave 1", 1, {off_plane(-0.23)}, {10}, false, 0},
        {"0.25 degrees off at octave 1", 1, {off_plane(0.25)}, {10}, false, -1},
        {"2.9 degrees from the epipole", 0, {from_epipole(2.9)}, {10}, false, -1},
        {"3.1 degrees from the epipole", 0, {from_epipole(3.1)}, {10}, false, 0},
        {"2.9 degrees from the epipole, stereo", 0, {from_epipole(2.9)}, {10}, true, 0},
        {"distance 51", 0, {off_plane(0)}, {51}, false, -1},
        {"distance 50", 0, {off_plane(0)}, {50}, false, 0},
        {"equal distances: the later wins", 0, {off_plane(0.1), off_plane(-0.1)}, {20, 20}, false, 1},
        {"a smaller distance wins", 0, {off_plane(0.1), off_plane(-0.1)}, {19, 20}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto obs_1 = make_observation({{100, 100, c.octave_1, 0, bits_descriptor(0)}}, cam);
        // The bearings are overwritten to set the exact geometry, so the pixel positions of 100,
        // 100 play no part in it. This has to happen before the observation goes into keyframe_of.
        obs_1.bearings_[0] = Eigen::Vector3d(0, 0, 1);
        std::vector<vslam_test::keypoint_entry> entries_2;
        for (std::size_t j = 0; j < c.bearings_2.size(); ++j) {
            entries_2.push_back({100, 100, 0, 0, bits_descriptor(c.descriptor_bits_2[j], 0)});
        }
        auto obs_2 = make_observation(entries_2, cam);
        for (std::size_t j = 0; j < c.bearings_2.size(); ++j) {
            obs_2.bearings_[j] = c.bearings_2[j];
        }
        if (c.stereo) {
            obs_1.stereo_x_right_ = {90};
            obs_1.depths_ = {5};
        }
        // Both keyframes list their keypoints under the same vocabulary node, 3, which makes each
        // keyframe-2 keypoint a candidate for keypoint 0.
        const auto keyfrm_1 = keyframe_of(1, cam, obs_1, Eigen::Matrix4d::Identity(), {{3, {0}}});
        std::vector<std::uint32_t> indices_2;
        for (std::uint32_t j = 0; j < c.bearings_2.size(); ++j) {
            indices_2.push_back(j);
        }
        const auto keyfrm_2 = keyframe_of(2, cam, obs_2, pose_2, {{3, indices_2}});
        std::vector<std::pair<unsigned int, unsigned int>> pairs{{9, 9}};
        // A ratio of 0 would turn down a best distance of 10 if it were applied, so the accepted
        // cases also show that this search does not use it.
        const auto count = match::robust(0.0f, false).match_for_triangulation(keyfrm_1, keyfrm_2, E_12, pairs);
        if (c.expected < 0) {
            EXPECT_EQ(count, 0u);
            EXPECT_TRUE(pairs.empty());
        }
        else {
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(pairs, (std::vector<std::pair<unsigned int, unsigned int>>{{0, c.expected}}));
        }
    }
}

TEST(RobustMatcher, TriangulationSkipsLandmarksAndTakesEachKeypointOnce) {
    camera::equirectangular cam("eq", camera::color_order_t::Gray, 640, 320, 30);
    const Eigen::Vector3d centre_2(1, 0, 0);
    Eigen::Matrix4d pose_2 = Eigen::Matrix4d::Identity();
    pose_2.block<3, 1>(0, 3) = -centre_2;
    // Three keyframe-1 keypoints along z, three keyframe-2 keypoints on their epipolar plane.
    std::vector<vslam_test::keypoint_entry> entries;
    for (int i = 0; i < 3; ++i) {
        entries.push_back({100, 100, 0, 0, bits_descriptor(i)});
    }
    auto obs_1 = make_observation(entries, cam);
    auto obs_2 = make_observation(entries, cam);
    for (int i = 0; i < 3; ++i) {
        obs_1.bearings_[i] = Eigen::Vector3d(0, 0, 1);
        obs_2.bearings_[i] = Eigen::Vector3d(-1, 0, 5).normalized();
    }
    const bowvoc::BoWFeatVector node{{3, {0, 1, 2}}};
    const auto keyfrm_1 = keyframe_of(1, cam, obs_1, Eigen::Matrix4d::Identity(), node);
    const auto keyfrm_2 = keyframe_of(2, cam, obs_2, pose_2, node);
    // Without these two landmarks each keypoint would pair with its twin at distance 0, giving
    // three pairs. Having one on each side checks that the search skips such keypoints in both
    // keyframes.
    landmark_at(50, keyfrm_1, 2, Eigen::Vector3d(0, 0, 5));  // keyframe-1 keypoint 2 has a landmark
    landmark_at(51, keyfrm_2, 0, Eigen::Vector3d(0, 0, 5));  // keyframe-2 keypoint 0 has one

    std::vector<std::pair<unsigned int, unsigned int>> pairs;
    const auto count = match::robust(0.0f, false)
                           .match_for_triangulation(keyfrm_1, keyfrm_2,
                                                    util::converter::to_skew_symmetric_mat(centre_2), pairs);
    // Keypoint 0 takes keyframe-2 keypoint 1 (distance 1); keypoint 1 is left keypoint 2.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(pairs, (std::vector<std::pair<unsigned int, unsigned int>>{{0, 1}, {1, 2}}));
}

TEST(RobustMatcher, RendersArePairedTruly) {
    vslam_test::render_pair renders(vslam_test::yaw_pose(0), vslam_test::yaw_pose(4, Eigen::Vector3d(0.3, 0, 0.2)));

    // Frame against keyframe: brute force and the essential-matrix RANSAC.
    const auto keyfrm_0 = renders.keyframe_with_landmarks(0);
    const auto frm = vslam_test::frame_of(renders.camera, renders.views[1].obs, renders.views[1].pose_cw, {},
                                          renders.orb);
    landmarks matched;
    const auto count = match::robust(0.8f, true).match_frame_and_keyframe(frm, keyfrm_0, matched, true);
    index_pairs pairs;
    for (unsigned int f = 0; f < matched.size(); ++f) {
        if (matched[f]) {
            // matched is indexed by frame keypoint, and the frame is view 1. Asking the landmark
            // for its index in the keyframe gives the view-0 side, which precision expects first.
            pairs.emplace_back(matched[f]->get_index_in_keyframe(keyfrm_0), f);
        }
    }
    // The returned count must equal the number of filled slots. The test stops here if it does
    // not, since the figures below would then describe different sets.
    ASSERT_EQ(pairs.size(), count);
    EXPECT_GT(count, 100u);
    const double precision = renders.precision(pairs);
    std::printf("robust matcher, frame and keyframe, on renders: %u pairs, %.3f true\n", count, precision);
    EXPECT_GE(precision, 0.9);

    // Triangulation between two keyframes without landmarks.
    renders.compute_bow(2);
    // The keyframes are built after compute_bow because feat_vecs are passed in here. They get no
    // landmarks, as a keypoint that has one is skipped by the triangulation search.
    const auto keyfrm_1 = keyframe_of(1, renders.camera, renders.views[0].obs, renders.views[0].pose_cw,
                                      renders.feat_vecs[0], renders.orb);
    const auto keyfrm_2 = keyframe_of(2, renders.camera, renders.views[1].obs, renders.views[1].pose_cw,
                                      renders.feat_vecs[1], renders.orb);
    // create_E_21 takes the pose of camera 1 first and that of camera 2 second. Passing keyframe 2
    // first swaps the roles and yields E_12, the direction match_for_triangulation is given in the
    // tests above.
    const Eigen::Matrix3d E_12 = solve::essential_solver::create_E_21(keyfrm_2->get_rot_cw(), keyfrm_2->get_trans_cw(),
                                                                      keyfrm_1->get_rot_cw(), keyfrm_1->get_trans_cw());
    std::vector<std::pair<unsigned int, unsigned int>> tri_pairs;
    const auto tri_count = match::robust(0.0f, false).match_for_triangulation(keyfrm_1, keyfrm_2, E_12, tri_pairs);
    index_pairs as_int(tri_pairs.begin(), tri_pairs.end());
    EXPECT_GT(tri_count, 100u);
    const double tri_precision = renders.precision(as_int);
    std::printf("robust matcher, triangulation, on renders: %u pairs, %.3f true\n", tri_count, tri_precision);
    EXPECT_GE(tri_precision, 0.9);
}
