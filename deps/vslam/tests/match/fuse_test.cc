/*
 * Checks which landmarks the fusion matcher pairs with a keyframe's keypoints and how it reports
 * each pair. The landmarks sit at the world origin, which an unrotated camera on the z axis sees
 * at pixel (320, 240), so keypoints, octaves and descriptor bits can be shifted slightly to cross
 * one limit at a time. A pair at a keypoint that holds a usable landmark is reported as a
 * duplicate, and one at an empty keypoint as a new connection keyed by the keypoint's index. One
 * helper runs the search with the keyframe's own pose and returns the count with both maps.
 */
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "data/landmark.h"
#include "map_fixture.h"
#include "match/fuse.h"
#include "match_fixture.h"
#include "trajectory.h"

using namespace vslam;
using vslam_test::bits_descriptor;
using vslam_test::grid_camera;
using vslam_test::keyframe_of;
using vslam_test::keypoint_entry;
using vslam_test::landmark_at;
using vslam_test::make_observation;

namespace {

using landmarks = std::vector<std::shared_ptr<data::landmark>>;
using duplicates = landmark_map<std::shared_ptr<data::landmark>>;
using connections = std::unordered_map<unsigned int, std::shared_ptr<data::landmark>>;

// Takes the z of the camera centre, so -5 puts the camera 5 in front of the origin, looking along
// +z.
Eigen::Matrix4d pose_at(double z) {
    return vslam_test::pose_at(Eigen::Vector3d(0, 0, z));
}

// A landmark at the world origin with descriptor 0, valid up to 5; its reference keyframe is
// kept alive.
std::shared_ptr<data::landmark> incoming(unsigned int id) {
    // Static, so the reference keyframes last until the program ends. Ids may repeat: the case
    // table asks for landmark 1 on each round, and each round adds another keyframe with id 101.
    static std::vector<std::shared_ptr<data::keyframe>> keep;
    const auto origin = vslam_test::landmark_at_origin(id);
    keep.push_back(origin.keyfrm);
    return origin.lm;
}

// The count need not equal the size of the two maps together: connections passed in are not
// counted, and a pair on a landmark marked for erasure is counted but enters neither map.
struct fuse_run {
    unsigned int count;
    duplicates dups;
    connections conns;
};

// The connections come in by value, so a caller can pass the result of an earlier run and still
// compare against it unchanged.
fuse_run run_fuse(const std::shared_ptr<data::keyframe>& keyfrm, const landmarks& lms, bool reprojection_check,
                  connections conns = {}) {
    fuse_run r;
    // A stale entry is planted in the duplicates; it would show up in the comparisons if the
    // matcher added to the map without emptying it first.
    r.dups = {{nullptr, nullptr}};
    r.conns = std::move(conns);
    r.count = match::fuse(0.6f).detect_duplication(keyfrm, keyfrm->get_rot_cw(), keyfrm->get_trans_cw(), lms, 3.0f,
                                                   r.dups, r.conns, reprojection_check);
    return r;
}

} // namespace

TEST(FuseMatcher, DuplicatesNewConnectionsAndMarkedLandmarks) {
    // Keypoint 0 holds a landmark of its own, keypoint 1 none, keypoint 2 one marked for erasure.
    const auto keyfrm = keyframe_of(1, grid_camera(),
                                    make_observation({{321, 240, 0, 0, bits_descriptor(10)},
                                                      {319, 241, 0, 0, bits_descriptor(12, 100)},
                                                      {320, 239, 0, 0, bits_descriptor(14, 200)}}),
                                    pose_at(-5));
    const auto own = landmark_at(10, keyfrm, 0, Eigen::Vector3d::Zero());
    const auto marked = landmark_at(12, keyfrm, 2, Eigen::Vector3d::Zero());
    vslam_test::mark_for_erasure(marked, keyfrm, 2);

    // Three incoming landmarks take keypoints 0, 1 and 2 in turn; each keypoint goes once.
    const auto a = incoming(1);
    const auto b = incoming(2);
    const auto c = incoming(3);
    // Incoming descriptors have no bits set, so the keypoints lie at distances 10, 12 and 14.
    // Landmark a takes keypoint 0, b finds it used and takes 1, c is left with 2. The null entry
    // is passed over.
    auto r = run_fuse(keyfrm, {a, nullptr, b, c}, false, {{7, a}});
    EXPECT_EQ(r.count, 3u);
    // c met the marked landmark at keypoint 2, so it counts towards the 3 but is neither a
    // duplicate nor a connection.
    EXPECT_EQ(r.dups, (duplicates{{a, own}}));
    EXPECT_EQ(r.conns, (connections{{7, a}, {1, b}}));

    // A second call empties the duplicates and keeps the connections it was given; a landmark
    // observed in the keyframe is never reported.
    const auto d = incoming(4);
    // Keypoints used in the first run are free again: d takes keypoint 0 at distance 10 and meets
    // own there.
    auto again = run_fuse(keyfrm, {own, d}, false, r.conns);
    EXPECT_EQ(again.count, 1u);
    EXPECT_EQ(again.dups, (duplicates{{d, own}}));
    EXPECT_EQ(again.conns, r.conns);
    // With its landmark gone, keypoint 0 becomes a new connection beside the earlier ones.
    keyfrm->erase_landmark_with_index(0);
    auto added = run_fuse(keyfrm, {incoming(5)}, false, r.conns);
    EXPECT_EQ(added.count, 1u);
    EXPECT_EQ(added.conns.size(), 3u);
    EXPECT_EQ(added.conns.at(1), b);
    EXPECT_EQ(added.conns.count(0), 1u);

    // No landmarks: 0, the duplicates emptied, the connections untouched.
    auto none = run_fuse(keyfrm, {}, true, {{3, a}});
    EXPECT_EQ(none.count, 0u);
    EXPECT_TRUE(none.dups.empty());
    EXPECT_EQ(none.conns, (connections{{3, a}}));

    // The unordered-set form runs the same search.
    duplicates dups;
    connections conns;
    const landmarks_by_id set{incoming(6)};
    // These maps start out empty, and landmark 6 again goes to keypoint 0, now with a wider margin
    // and another ratio.
    EXPECT_EQ(match::fuse(0.8f).detect_duplication(keyfrm, keyfrm->get_rot_cw(), keyfrm->get_trans_cw(), set, 4.0f,
                                                   dups, conns, false),
              1u);
}

// Each row sits just inside or just outside one limit, with the other conditions kept well within
// theirs, so a failure names the limit that moved.
TEST(FuseMatcher, ReprojectionBoundsLevelsAndDistanceLimit) {
    struct fuse_case {
        const char* name;
        double view_z;  // keyframe centre (0, 0, view_z); the landmark valid up to 5
        keypoint_entry keypt;
        float x_right;  // the keypoint's right x when >= -1e9; the reprojection's is 320
        bool check;
        bool accepted;
    };
    // The squared errors 5.99 and 6.0 lie on either side of the two-dimensional bound. The stereo
    // rows add 1 for the keypoint's x offset: 1 + 6.8 = 7.8 passes and 1 + 6.9 = 7.9 does not.
    const double e_ok = std::sqrt(5.99);
    const double e_far = std::sqrt(6.0);
    // About -3.17. The maximum distance 5 over 3.17 is 1.2^2.5, midway between two whole levels,
    // so rounding noise cannot change the prediction.
    const double level_3 = -5.0 / std::pow(1.2, 2.5);  // predicted level 3
    const std::vector<fuse_case> cases = {
        {"2-dof bound inside", -5, {static_cast<float>(320 + e_ok), 240, 0, 0, bits_descriptor(5)}, -2e9f, true, true},
        {"2-dof bound outside", -5, {static_cast<float>(320 + e_far), 240, 0, 0, bits_descriptor(5)}, -2e9f, true, false},
        {"2-dof bound off", -5, {static_cast<float>(320 + e_far), 240, 0, 0, bits_descriptor(5)}, -2e9f, false, true},
        {"3-dof bound inside", -5, {321, 240, 0, 0, bits_descriptor(5)}, static_cast<float>(320 - std::sqrt(6.8)), true, true},
        {"3-dof bound outside", -5, {321, 240, 0, 0, bits_descriptor(5)}, static_cast<float>(320 - std::sqrt(6.9)), true, false},
        {"negative right x uses 2 dof", -5, {static_cast<float>(320 + e_ok), 240, 0, 0, bits_descriptor(5)}, -1.0f, true, true},
        {"level 0 admits level 0", -5, {321, 240, 0, 0, bits_descriptor(5)}, -2e9f, false, true},
        {"level 0 refuses level 1", -5, {321, 240, 1, 0, bits_descriptor(5)}, -2e9f, false, false},
        {"level 3 admits level 2", level_3, {321, 240, 2, 0, bits_descriptor(5)}, -2e9f, false, true},
        {"level 3 refuses level 1", level_3, {321, 240, 1, 0, bits_descriptor(5)}, -2e9f, false, false},
        {"level 3 refuses level 4", level_3, {321, 240, 4, 0, bits_descriptor(5)}, -2e9f, false, false},
        {"distance 50", -5, {321, 240, 0, 0, bits_descriptor(50)}, -2e9f, false, true},
        {"distance 51", -5, {321, 240, 0, 0, bits_descriptor(51)}, -2e9f, false, false},
        {"at 1.3 x the maximum", -6.5, {321, 240, 0, 0, bits_descriptor(5)}, -2e9f, false, true},
        {"beyond 1.3 x the maximum", -6.5001, {321, 240, 0, 0, bits_descriptor(5)}, -2e9f, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto obs = make_observation({c.keypt});
        // The -2e9 rows leave the right coordinates empty. The -1 row does store its value, and
        // with three dimensions its error against 320 would be far past the bound.
        if (c.x_right > -1e9f) {
            obs.stereo_x_right_ = {c.x_right};
        }
        const auto keyfrm = keyframe_of(1, grid_camera(), obs, pose_at(c.view_z));
        const auto lm = incoming(1);
        const auto r = run_fuse(keyfrm, {lm}, c.check);
        EXPECT_EQ(r.count, c.accepted ? 1u : 0u);
        // The keypoint holds no landmark, so an accepted pair must appear as a connection at index
        // 0.
        EXPECT_EQ(r.conns.count(0), c.accepted ? 1u : 0u);
    }

    // Seen 59 degrees off the mean viewing direction (+z) the landmark is searched; 61 is too far.
    for (const auto& [angle, accepted] : {std::pair{59.0, 1u}, {61.0, 0u}}) {
        const double theta = angle * M_PI / 180.0;
        const Eigen::Vector3d centre(5 * std::sin(theta), 0, -5 * std::cos(theta));
        // Turning +z by -theta about y gives (-sin theta, 0, cos theta), the direction from this
        // centre to the origin. The landmark stays at the image centre at distance 5, and just the
        // viewing angle changes.
        const Eigen::Matrix4d pose =
            vslam_test::pose_from(Eigen::AngleAxisd(-theta, Eigen::Vector3d::UnitY()).toRotationMatrix(), centre);
        const auto keyfrm = keyframe_of(2, grid_camera(), make_observation({{321, 240, 0, 0, bits_descriptor(0)}}),
                                        pose);
        EXPECT_EQ(run_fuse(keyfrm, {incoming(2)}, false).count, accepted) << angle;
    }
}
