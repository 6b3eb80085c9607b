/*
 * Exercises the matchers that project landmarks into a view and search the keypoints around the
 * projection: frame with landmarks, current with last frame, frame with keyframe, keyframe under a
 * similarity, and two keyframes in both directions. The hand-made tests mostly use a landmark at
 * the origin with an all-zero descriptor, so a keypoint's number of set bits is its distance and
 * the landmark falls on pixel (320, 240). Tempting candidates with smaller distances are placed
 * where a rule must exclude them, so the chosen index shows whether the rule held. The last test
 * runs three of the searches on rendered views with a disturbed pose and measures the share of
 * true pairs.
 */
#include <cmath>
#include <set>
#include <unordered_map>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "camera/rectilinear.h"
#include "data/landmark.h"
#include "map_fixture.h"
#include "match/projection.h"
#include "match_fixture.h"
#include "render_pair.h"

using namespace vslam;
using vslam_test::bits_descriptor;
using vslam_test::frame_of;
using vslam_test::grid_camera;
using vslam_test::keyframe_of;
using vslam_test::keypoint_entry;
using vslam_test::landmark_at;
using vslam_test::landmark_at_origin;
using vslam_test::make_observation;
using vslam_test::pose_at;

namespace {

using landmarks = std::vector<std::shared_ptr<data::landmark>>;

// The index paired with the landmark in the frame, or -1.
int paired_index(const data::frame& frm, const std::shared_ptr<data::landmark>& lm) {
    const auto lms = frm.get_landmarks();
    for (unsigned int i = 0; i < lms.size(); ++i) {
        if (lms[i] == lm) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

// The projection and predicted level are handed in, keyed by landmark id 1, so the frame needs no
// pose here and each row controls the level, the ratio and the radius directly.
TEST(ProjectionMatcher, FrameAndLandmarksLevelsAndRatio) {
    struct level_case {
        const char* name;
        int pred_level;
        float ratio;
        std::vector<keypoint_entry> keypts;  // around the projection (320, 240)
        int expected;
    };
    // In the second row octave 3 is nearest at distance 1 but outside the levels searched. 40 then
    // beats 45 although 40 > 0.8 x 45 = 36, because the two lie on different levels and the ratio
    // does not apply. On one level it does: 40 against 50 passes at 0.8 (limit 40) and fails at
    // 0.75 (limit 37.5). In the radius rows an offset of exactly 5 is already outside at level 0,
    // while 5.9 is inside the 6 allowed at level 1.
    const std::vector<level_case> cases = {
        {"level 0 searches level 0 only", 0, 0.8f, {{322, 240, 1, 0, bits_descriptor(5)}, {321, 241, 0, 0, bits_descriptor(30)}}, 1},
        {"level 2 searches levels 1 and 2", 2, 0.8f, {{321, 240, 3, 0, bits_descriptor(1)}, {321, 240, 1, 0, bits_descriptor(40)},
                                                       {322, 240, 2, 0, bits_descriptor(45)}}, 1},
        {"same level, 40 / 50 at 0.8", 2, 0.8f, {{321, 240, 2, 0, bits_descriptor(40)}, {322, 240, 2, 0, bits_descriptor(50, 60)}}, 0},
        {"same level, 40 / 50 at 0.75", 2, 0.75f, {{321, 240, 2, 0, bits_descriptor(40)}, {322, 240, 2, 0, bits_descriptor(50, 60)}}, -1},
        {"single candidate at 100", 0, 0.8f, {{321, 240, 0, 0, bits_descriptor(100)}}, 0},
        {"single candidate at 101", 0, 0.8f, {{321, 240, 0, 0, bits_descriptor(101)}}, -1},
        {"radius 5 at level 0", 0, 0.8f, {{325, 240, 0, 0, bits_descriptor(1)}, {320, 244.5f, 0, 0, bits_descriptor(2)}}, 1},
        {"radius 5 x 1.2 at level 1", 1, 0.8f, {{325.9f, 240, 1, 0, bits_descriptor(1)}}, 0},
    };
    const auto origin = landmark_at_origin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto frm = frame_of(grid_camera(), make_observation(c.keypts));
        const auto count = match::projection(c.ratio, true)
                               .match_frame_and_landmarks(frm, {origin.lm}, {{1, Eigen::Vector2d(320, 240)}}, {},
                                                          {{1, c.pred_level}}, 5.0f);
        EXPECT_EQ(count, c.expected < 0 ? 0u : 1u);
        // The count alone would not tell which keypoint was taken, so the index is checked as
        // well.
        EXPECT_EQ(paired_index(frm, origin.lm), c.expected);
    }
}

TEST(ProjectionMatcher, FrameAndLandmarksSkipsObservedSlotsAndChecksRightX) {
    const auto origin = landmark_at_origin(1);
    const auto other = landmark_at_origin(2);
    // Keypoint 0 holds an observed landmark, keypoint 1 a landmark without observations.
    auto frm = frame_of(grid_camera(), make_observation({{321, 240, 0, 0, bits_descriptor(0)},
                                                         {322, 240, 0, 0, bits_descriptor(30)}}));
    frm.add_landmark(other.lm, 0);
    // Landmark 9 is built with a reference keyframe but never connected to it, so it has no
    // observations and its slot may be taken over.
    frm.add_landmark(std::make_shared<data::landmark>(9, Eigen::Vector3d::Zero(), origin.keyfrm), 1);
    const match::projection matcher(0.8f, true);
    EXPECT_EQ(matcher.match_frame_and_landmarks(frm, {origin.lm}, {{1, Eigen::Vector2d(320, 240)}}, {}, {{1, 0}}, 5),
              1u);
    // Keypoint 0 has the perfect descriptor but is blocked by the observed landmark; keypoint 1,
    // at distance 30, now holds origin.lm in place of landmark 9.
    EXPECT_EQ(paired_index(frm, origin.lm), 1);

    // Landmarks without a projection are left out; one with a projection but no level breaks
    // the call contract.
    auto plain = frame_of(grid_camera(), make_observation({{321, 240, 0, 0, bits_descriptor(0)}}));
    // The only projection belongs to id 7, so landmark 1 is skipped before its missing level could
    // matter.
    EXPECT_EQ(matcher.match_frame_and_landmarks(plain, {origin.lm}, {{7, Eigen::Vector2d(320, 240)}}, {}, {}, 5), 0u);
    EXPECT_THROW(matcher.match_frame_and_landmarks(plain, {origin.lm}, {{1, Eigen::Vector2d(320, 240)}}, {}, {}, 5),
                 std::out_of_range);

    // Stereo keypoints farther than the radius from the landmark's right x are skipped;
    // keypoints without a stereo measurement are not checked.
    auto obs = make_observation({{321, 240, 0, 0, bits_descriptor(0)}, {322, 240, 0, 0, bits_descriptor(3)},
                                 {323, 240, 0, 0, bits_descriptor(9)}});
    // Against a right x of 300 with radius 5, 280 is 20 off and drops out, though its descriptor
    // matches exactly. 303.5 is 3.5 off and stays, and -1 means no stereo measurement. Keypoint 1
    // at distance 3 then beats keypoint 2 at 9, and 3 is within 0.8 x 9 = 7.2.
    obs.stereo_x_right_ = {280.0f, 303.5f, -1.0f};
    auto stereo = frame_of(grid_camera(), obs);
    EXPECT_EQ(matcher.match_frame_and_landmarks(stereo, {origin.lm}, {{1, Eigen::Vector2d(320, 240)}},
                                                {{1, 300.0f}}, {{1, 0}}, 5),
              1u);
    EXPECT_EQ(paired_index(stereo, origin.lm), 1);
    auto unchecked = frame_of(grid_camera(), obs);
    // Once the frame has stereo measurements, the landmark needs an entry in the right-x map too;
    // leaving it out throws just like a missing level.
    EXPECT_THROW(matcher.match_frame_and_landmarks(unchecked, {origin.lm}, {{1, Eigen::Vector2d(320, 240)}}, {},
                                                   {{1, 0}}, 5),
                 std::out_of_range);
}

// The landmark lies on the optical axis, so it stays at (320, 240) however far the camera moves
// along z. The motion changes the range of octaves searched and not the place.
TEST(ProjectionMatcher, CurrentAndLastFramesLevelRanges) {
    // A stereo camera with baseline 0.1: motion along the last camera's axis beyond it counts
    // as forward or backward.
    camera::perspective stereo_cam("stereo", camera::setup_type_t::Stereo, camera::color_order_t::Gray, 640, 480, 30,
                                   400, 400, 320, 240, 0, 0, 0, 0, 0, 40, 40);
    struct motion_case {
        const char* name;
        camera::perspective* cam;
        double curr_z;  // current centre, the last frame at z = -5
        int last_octave;
        std::vector<int> candidate_octaves;  // descriptor distances 10 * (index + 1)
        int expected;
    };
    // Earlier candidates have smaller distances. In the second row, for example, octaves 5 and 1
    // are at 10 and 20 but outside levels 2 to 4, so octave 4 at 30 wins over octave 2 at 40. The
    // monocular row moves 2 units forward and still gets the range of a camera at rest, and the
    // stereo rows move 0.5 either way against a baseline of 0.1.
    const std::vector<motion_case> cases = {
        {"monocular, octave 0: levels 0 and 1", &grid_camera(), -3.0, 0, {2, 1, 0}, 1},
        {"stereo still, octave 3: levels 2 to 4", &stereo_cam, -5.0, 3, {5, 1, 4, 2}, 2},
        {"stereo forward, top octave: the top level only", &stereo_cam, -4.5, 7, {6, 5, 7}, 2},
        {"stereo forward, octave 3: levels 3 to 7", &stereo_cam, -4.5, 3, {2, 7}, 1},
        {"stereo backward, octave 3: levels 0 to 3", &stereo_cam, -5.5, 3, {4, 0}, 1},
    };
    const auto origin = landmark_at_origin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto last = frame_of(*c.cam, make_observation({{320, 240, c.last_octave, 0, bits_descriptor(0)}}, *c.cam),
                             pose_at(Eigen::Vector3d(0, 0, -5)));
        // The last frame carries the landmark at keypoint 0, whose octave sets the centre of the
        // search range.
        last.add_landmark(origin.lm, 0);
        std::vector<keypoint_entry> entries;
        for (std::size_t i = 0; i < c.candidate_octaves.size(); ++i) {
            entries.push_back({321, 240, c.candidate_octaves[i], 0, bits_descriptor(10 * static_cast<int>(i + 1))});
        }
        auto curr = frame_of(*c.cam, make_observation(entries, *c.cam), pose_at(Eigen::Vector3d(0, 0, c.curr_z)));
        const auto count = match::projection(0.9f, true).match_current_and_last_frames(curr, last, 10.0f);
        EXPECT_EQ(count, c.expected < 0 ? 0u : 1u);
        EXPECT_EQ(paired_index(curr, origin.lm), c.expected);
    }

    // The high limit, without a ratio test.
    for (const auto& [bits, expected] : {std::pair{100, 0}, {101, -1}}) {
        auto last = frame_of(grid_camera(), make_observation({{320, 240, 0, 0, bits_descriptor(0)}}),
                             pose_at(Eigen::Vector3d(0, 0, -5)));
        last.add_landmark(origin.lm, 0);
        auto curr = frame_of(grid_camera(), make_observation({{321, 240, 0, 0, bits_descriptor(bits)}}),
                             pose_at(Eigen::Vector3d(0, 0, -5)));
        match::projection(0.9f, true).match_current_and_last_frames(curr, last, 10.0f);
        EXPECT_EQ(paired_index(curr, origin.lm), expected) << bits;
    }
}

// The first part walks the distance window from both ends; the second runs several searches on one
// frame, where their order matters.
TEST(ProjectionMatcher, FrameAndKeyframeWindowAndAlreadyMatched) {
    const auto origin = landmark_at_origin(1);
    // The maximum is 5 and the minimum 5 / 1.2^7, about 1.4, so the widened window runs from about
    // 1.07 to 6.5. The factor in the next line is 1 / 1.3.
    const double max_reach = static_cast<double>(origin.lm->get_max_valid_distance()) * 1.3;
    const double min_reach = static_cast<double>(origin.lm->get_min_valid_distance()) * 0.7692307692307692;
    struct window_case {
        const char* name;
        double dist;
        int expected;
    };
    const window_case cases[] = {
        {"at 1.3 x the maximum", max_reach, 0},
        {"just beyond", max_reach * 1.0001, -1},
        {"at the minimum / 1.3", min_reach, 0},
        {"just nearer", min_reach * 0.9999, -1},
    };
    const match::projection matcher(0.9f, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<keypoint_entry> entries;
        // One keypoint per octave at the same place: whatever level is predicted, a candidate
        // exists, so the distance window alone decides the outcome.
        for (int level = 0; level < 8; ++level) {
            entries.push_back({321, 240, level, 0, bits_descriptor(10)});
        }
        auto frm = frame_of(grid_camera(), make_observation(entries), pose_at(Eigen::Vector3d(0, 0, -c.dist)));
        const auto count = matcher.match_frame_and_keyframe(frm, origin.keyfrm, {}, 10.0f, 100);
        EXPECT_EQ(count, c.expected < 0 ? 0u : 1u);
        // The eight candidates have equal descriptors, so the test asks whether the landmark was
        // paired and leaves open at which index.
        EXPECT_EQ(paired_index(frm, origin.lm) < 0, c.expected < 0);
    }

    // A keypoint that holds a landmark is not overwritten: the next one is taken. The
    // caller's threshold applies, and landmarks of the already-matched set are left out.
    const auto other = landmark_at_origin(2);
    const auto entries = std::vector<keypoint_entry>{{321, 240, 0, 0, bits_descriptor(0)},
                                                  {322, 240, 0, 0, bits_descriptor(64)}};
    auto frm = frame_of(grid_camera(), make_observation(entries), pose_at(Eigen::Vector3d(0, 0, -5)));
    frm.add_landmark(other.lm, 0);
    // Keypoint 0 is held, which leaves keypoint 1 at distance 64. A threshold of 63 refuses it and
    // 64 accepts it. The two calls that find nothing must come first, since the third one writes
    // its pair into the frame.
    EXPECT_EQ(matcher.match_frame_and_keyframe(frm, origin.keyfrm, {}, 10.0f, 63), 0u);
    EXPECT_EQ(matcher.match_frame_and_keyframe(frm, origin.keyfrm, {origin.lm}, 10.0f, 64), 0u);
    // The already-matched set names a landmark that the keyframe does not hold, so it excludes
    // nothing here.
    EXPECT_EQ(matcher.match_frame_and_keyframe(frm, origin.keyfrm, {other.lm}, 10.0f, 64), 1u);
    EXPECT_EQ(frm.get_landmarks(), (landmarks{other.lm, origin.lm}));
}

TEST(ProjectionMatcher, Sim3LevelFilterAndContract) {
    // Seen from 5 / 1.2^1.5 the landmark is predicted at level 2: octaves 1 and 2 qualify.
    const auto origin = landmark_at_origin(1);
    // About 3.80. 5 / 3.80 is 1.2^1.5, midway between whole levels, so the prediction does not
    // hang on rounding.
    const double dist = 5.0 / std::pow(1.2, 1.5);
    const auto keyfrm = keyframe_of(7, grid_camera(),
                                    make_observation({{321, 240, 3, 0, bits_descriptor(1)},
                                                      {321, 241, 0, 0, bits_descriptor(2)},
                                                      {322, 240, 2, 0, bits_descriptor(50)},
                                                      {322, 241, 1, 0, bits_descriptor(49, 100)}}),
                                    pose_at(Eigen::Vector3d(0, 0, -dist)));
    // The keyframe's pose as a similarity of scale 2.
    Eigen::Matrix4d Sim3_cw = keyfrm->get_pose_cw();
    // Scaling the top three rows doubles rotation and translation together. The matcher has to
    // divide the scale out again: left in, the translation would read about 7.6 instead of 3.8 and
    // pass the 6.5 at which the landmark's distance window ends.
    Sim3_cw.block<3, 4>(0, 0) *= 2.0;
    const match::projection matcher(0.75f, true);

    // One slot per keypoint of the keyframe, filled at the index of the keypoint that a landmark
    // is paired with.
    landmarks matched(4);
    EXPECT_EQ(matcher.match_by_Sim3_transform(keyfrm, Sim3_cw, {nullptr, origin.lm}, matched, 10.0f), 1u);
    // Octaves 3 and 0 have distances 1 and 2 but are off the predicted levels. Octave 1 at 49 then
    // wins over octave 2 at 50, even though 49 is above 0.75 x 50 = 37.5.
    EXPECT_EQ(matched, (landmarks{nullptr, nullptr, nullptr, origin.lm}));
    // Already matched: nothing new.
    EXPECT_EQ(matcher.match_by_Sim3_transform(keyfrm, Sim3_cw, {origin.lm}, matched, 10.0f), 0u);
    // A filled slot is not a candidate: octave 2 at 50 is next.
    landmarks held(4);
    held[3] = landmark_at_origin(2).lm;
    EXPECT_EQ(matcher.match_by_Sim3_transform(keyfrm, Sim3_cw, {origin.lm}, held, 10.0f), 1u);
    // This also shows that a distance of 50 is still accepted.
    EXPECT_EQ(held[2], origin.lm);

    landmarks short_list(3);
    // The keyframe has four keypoints, so a list of three is rejected before any slot is written.
    EXPECT_THROW(matcher.match_by_Sim3_transform(keyfrm, Sim3_cw, {origin.lm}, short_list, 10.0f),
                 std::invalid_argument);

    // Predicted at level 0 (seen from its reference distance), only octave 0 qualifies.
    const auto level_0 = keyframe_of(8, grid_camera(),
                                     make_observation({{321, 240, 1, 0, bits_descriptor(1)},
                                                       {321, 241, 0, 0, bits_descriptor(30)}}),
                                     pose_at(Eigen::Vector3d(0, 0, -5)));
    // Here the plain pose is passed, a similarity of scale 1. Octave 1 at distance 1 is refused
    // and octave 0 at 30 is taken.
    landmarks matched_0(2);
    EXPECT_EQ(matcher.match_by_Sim3_transform(level_0, level_0->get_pose_cw(), {origin.lm}, matched_0, 10.0f), 1u);
    EXPECT_EQ(matched_0, (landmarks{nullptr, origin.lm}));
}

// Each keyframe searches the other, and a pair stands if both sides choose each other. Entries of
// the result are indexed by the keypoints of keyframe 1 and hold landmarks of keyframe 2.
TEST(ProjectionMatcher, KeyframesMutuallyResolveConflicts) {
    // Both keyframes at (0, 0, -5): the similarity between them is the identity.
    const Eigen::Matrix4d pose = pose_at(Eigen::Vector3d(0, 0, -5));
    // Keyframe 1: two landmarks at the origin, descriptors 0 and 4 bits.
    const auto keyfrm_1 = keyframe_of(1, grid_camera(),
                                      make_observation({{320, 240, 0, 0, bits_descriptor(0)},
                                                        {321, 240, 0, 0, bits_descriptor(4)},
                                                        {200, 100, 0, 0, bits_descriptor(0, 80)}}),
                                      pose);
    const auto lm_a = landmark_at(1, keyfrm_1, 0, Eigen::Vector3d::Zero());
    const auto lm_b = landmark_at(2, keyfrm_1, 1, Eigen::Vector3d::Zero());
    // Keyframe 2: one landmark at the origin with 3 bits (nearer to b's descriptor).
    const auto keyfrm_2 = keyframe_of(2, grid_camera(),
                                      make_observation({{320.5f, 240, 0, 0, bits_descriptor(3)}}), pose);
    const auto lm_c = landmark_at(3, keyfrm_2, 0, Eigen::Vector3d::Zero());
    const match::projection matcher(0.75f, false);

    // a and b both choose keyframe-2 keypoint 0; c chooses keyframe-1 keypoint 1 back.
    landmarks matched(3);
    EXPECT_EQ(matcher.match_keyframes_mutually(keyfrm_1, keyfrm_2, matched, 1.0f, Eigen::Matrix3d::Identity(),
                                               Eigen::Vector3d::Zero(), 7.5f),
              1u);
    // Towards c's 3 bits, a is 3 away and b is 1. Both choose keypoint 0 of keyframe 2, since it
    // is the sole one there, but c picks the nearer b, so a's choice finds no answer and entry 0
    // stays null. Keypoint 2 has no landmark and starts no search.
    EXPECT_EQ(matched, (landmarks{nullptr, lm_c, nullptr}));

    // An entry holding a landmark observed in keyframe 2 stays, and its keypoints take no part:
    // a chooses keyframe-2 keypoint 0 but c's own search was skipped.
    landmarks held{nullptr, lm_c, nullptr};
    // The returned count covers new pairs; the entry given in advance is kept but not counted.
    EXPECT_EQ(matcher.match_keyframes_mutually(keyfrm_1, keyfrm_2, held, 1.0f, Eigen::Matrix3d::Identity(),
                                               Eigen::Vector3d::Zero(), 7.5f),
              0u);
    EXPECT_EQ(held, (landmarks{nullptr, lm_c, nullptr}));

    // Keyframe 1 has three keypoints, and the list must have exactly as many entries.
    landmarks short_list(2);
    EXPECT_THROW(matcher.match_keyframes_mutually(keyfrm_1, keyfrm_2, short_list, 1.0f, Eigen::Matrix3d::Identity(),
                                                  Eigen::Vector3d::Zero(), 7.5f),
                 std::invalid_argument);
}

TEST(ProjectionMatcher, RendersWithAPoseErrorArePairedTruly) {
    // Consecutive frames of a walk: 1 degree of yaw and 3.6 cm apart.
    vslam_test::render_pair renders(vslam_test::yaw_pose(0), vslam_test::yaw_pose(1, Eigen::Vector3d(0.03, 0, 0.02)));
    const auto keyfrm = renders.keyframe_with_landmarks(0);
    // A yaw error of 2 px: 2 x 360 / 640 degrees.
    Eigen::Matrix4d pose_error = Eigen::Matrix4d::Identity();
    // The image width spans 2 pi, so one pixel is 2 pi / cols and two are 4 pi / cols, or 1.125
    // degrees at 640 columns.
    pose_error.topLeftCorner<3, 3>() =
        Eigen::AngleAxisd(2.0 * 2.0 * M_PI / renders.camera.cols_, Eigen::Vector3d::UnitY()).toRotationMatrix();
    // Multiplying on the left turns the camera about its own centre: the position stays true and
    // only the viewing direction is wrong.
    const Eigen::Matrix4d guessed_pose = pose_error * renders.views[1].pose_cw;

    // Turns a frame's landmarks into pairs of a view-0 and a view-1 keypoint index, the order in
    // which the precision is computed. The landmarks must come from keyfrm, as their index in it
    // gives the first half.
    auto pairs_of = [&](const data::frame& frm) {
        std::vector<std::pair<int, int>> pairs;
        const auto lms = frm.get_landmarks();
        for (unsigned int f = 0; f < lms.size(); ++f) {
            if (lms[f]) {
                pairs.emplace_back(lms[f]->get_index_in_keyframe(keyfrm), f);
            }
        }
        return pairs;
    };

    // Each search gets a fresh frame, because the matchers store pairs in it and landmarks left by
    // one run would block keypoints in the next.
    auto frm = frame_of(renders.camera, renders.views[1].obs, guessed_pose, {}, renders.orb);
    const auto count = match::projection(0.9f, false).match_frame_and_keyframe(frm, keyfrm, {}, 10.0f, 64);
    // The share of true pairs says little when there are few, so a minimum count is required
    // before it is judged.
    EXPECT_GT(count, 200u);
    const double precision = renders.precision(pairs_of(frm));
    std::printf("projection matcher, frame and keyframe, 2 px pose error: %u pairs, %.3f true\n", count, precision);
    EXPECT_GE(precision, 0.9);

    auto last = frame_of(renders.camera, renders.views[0].obs, renders.views[0].pose_cw, {}, renders.orb);
    // Frame and keyframe both use the keypoints of view 0, so the keyframe's landmarks can be
    // copied over slot by slot.
    last.set_landmarks(keyfrm->get_landmarks());
    auto curr = frame_of(renders.camera, renders.views[1].obs, guessed_pose, {}, renders.orb);
    const auto last_count = match::projection(0.9f, true).match_current_and_last_frames(curr, last, 20.0f);
    EXPECT_GT(last_count, 200u);
    const double last_precision = renders.precision(pairs_of(curr));
    std::printf("projection matcher, current and last frames, 2 px pose error: %u pairs, %.3f true\n", last_count,
                last_precision);
    // Limit 100 and no ratio test: a window without the re-detected keypoint still gives a
    // pair, which the pose optimisation later rejects.
    EXPECT_GE(last_precision, 0.75);

    // The local-landmark search, with the projections the tracking module makes.
    auto local = frame_of(renders.camera, renders.views[1].obs, guessed_pose, {}, renders.orb);
    landmarks local_lms;
    std::unordered_map<unsigned int, Eigen::Vector2d> lm_to_reproj;
    std::unordered_map<unsigned int, float> lm_to_x_right;
    std::unordered_map<unsigned int, int> lm_to_scale;
    for (const auto& lm : keyfrm->get_landmarks()) {
        Eigen::Vector2d reproj;
        float x_right = 0;
        unsigned int level = 0;
        // Empty keypoints give null landmarks, which must be tested before the call. can_observe
        // projects with the disturbed pose and fills the three outputs, so the matcher searches
        // around positions that carry the error.
        if (lm && local.can_observe(lm, 0.5f, reproj, x_right, level)) {
            local_lms.push_back(lm);
            // The three maps are filled together under the same id: a landmark with a projection
            // but no level makes the search throw, and so can one without a right x.
            lm_to_reproj[lm->id_] = reproj;
            lm_to_x_right[lm->id_] = x_right;
            lm_to_scale[lm->id_] = static_cast<int>(level);
        }
    }
    const auto local_count = match::projection(0.8f, true)
                                 .match_frame_and_landmarks(local, local_lms, lm_to_reproj, lm_to_x_right,
                                                            lm_to_scale, 5.0f);
    EXPECT_GT(local_count, 200u);
    const double local_precision = renders.precision(pairs_of(local));
    std::printf("projection matcher, frame and landmarks, 2 px pose error: %u pairs, %.3f true\n", local_count,
                local_precision);
    // Best and second-best on different levels pass without the ratio test.
    EXPECT_GE(local_precision, 0.85);
}
