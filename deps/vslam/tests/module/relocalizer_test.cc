/*
 * Exercises module::relocalizer on exact synthetic point maps, where match and inlier counts are
 * known in advance, and on the rendered room, where a frame has to be found through the BoW
 * database. make_reloc_map builds the keyframes and landmarks, observe projects the points into a
 * frame, and lost_frame spoils that frame's pose before the relocalizer must recover it. Outcomes
 * are checked through return values, the frame's pose and landmarks, and captured log text, so
 * rewording a log line breaks tests. In the synthetic maps keypoint i is point i, and the index
 * arithmetic relies on it.
 */
#include "module/relocalizer.h"

#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "data/bow_database.h"
#include "data/frame.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "log_capture.h"
#include "map_fixture.h"
#include "match_fixture.h"
#include "point_map.h"
#include "rendered_map.h"
#include "util/pick.h"

namespace {

using namespace vslam;
using vslam_test::grid_camera;
using vslam_test::num_landmarks;
using vslam_test::observe;

// The raster has nine rows, the last with four points: u runs from 40 to 40 + 11 * 48 = 568 and v
// from 40 to 40 + 8 * 48 = 424.
constexpr int num_points = 100;
constexpr int num_second_only = 20;

// 100 points on a 12-column raster. The candidate (id 1, at the origin) holds the first
// num_candidate_lms; a second keyframe (id 2) 0.3 behind it shares the last ten of those and
// alone holds the last 20 points, so the local map adds them, and five landmarks the frame
// does not see.
struct reloc_map {
    vslam_test::small_map m;
    std::shared_ptr<data::keyframe> second;
    std::vector<std::shared_ptr<data::landmark>> second_only;
    std::vector<std::shared_ptr<data::landmark>> undetected;
};

// num_candidate_lms has to stay between 15 and 80. In the second keyframe, slots 0 to 4 go to the
// undetected landmarks and 80 to 99 to second_only, while the shared ten take the slots just below
// num_candidate_lms: 70 to 79 for 80, or 9 to 18 for 19.
reloc_map make_reloc_map(int num_candidate_lms) {
    reloc_map r;
    r.m = vslam_test::make_map(num_points, false, grid_camera(), 12, 48.0, 40.0, 40.0);
    // Only the candidate's slots are cleared; m.lms still holds all 100 landmarks.
    for (int i = num_candidate_lms; i < num_points; ++i) {
        r.m.keyfrm->erase_landmark_with_index(static_cast<unsigned int>(i));
    }
    const Eigen::Matrix4d second_pose = vslam_test::pose_at(Eigen::Vector3d(0.0, 0.0, -0.3));
    // observe projects from second_pose but hands identity to the frame it returns, so the
    // keyframe needs the pose passed again.
    r.second = vslam_test::keyframe_of(2, grid_camera(), observe(r.m, second_pose).observation_, second_pose);
    for (int i = num_candidate_lms - 10; i < num_candidate_lms; ++i) {
        r.m.lms[i]->connect_to_keyframe(r.second, static_cast<unsigned int>(i));
    }
    for (int i = num_points - num_second_only; i < num_points; ++i) {
        // These are new objects, ids 1080 to 1099, at positions m.lms also holds. Finding one of
        // them in a frame therefore proves that the match came through the second keyframe.
        r.second_only.push_back(vslam_test::landmark_at(static_cast<unsigned int>(1000 + i), r.second,
                                                        static_cast<unsigned int>(i), r.m.points[i]));
    }
    // Landmarks in view that the frame has no keypoint for, as every real local map has.
    for (int i = 0; i < 5; ++i) {
        // At depths 4 to 7 the offset moves the projection by 400 * 0.25 / z, about 14 to 25 px in
        // u and v as seen from the origin: off the point's own keypoint and short of the next, 48
        // px away.
        r.undetected.push_back(vslam_test::landmark_at(static_cast<unsigned int>(2000 + i), r.second,
                                                       static_cast<unsigned int>(i),
                                                       r.m.points[i] + Eigen::Vector3d(0.25, 0.25, 0.0)));
    }
    return r;
}

// World-to-camera pose of a camera centred at (0.08, -0.03, 0.1) and turned by 0.02 rad, a little
// over one degree. The translation is the negated, rotated centre.
Eigen::Matrix4d true_pose() {
    const Eigen::Matrix3d rot = Eigen::AngleAxisd(0.02, Eigen::Vector3d(0.1, 1.0, 0.3).normalized()).toRotationMatrix();
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.block<3, 3>(0, 0) = rot;
    pose.block<3, 1>(0, 3) = -rot * Eigen::Vector3d(0.08, -0.03, 0.1);
    return pose;
}

// A lost frame whose pose is far from the truth.
data::frame lost_frame(const reloc_map& r) {
    data::frame frm = observe(r.m, true_pose());
    // The identity pose left by observe is only about 0.13 from the true centre. This one is more
    // than two units away, so a pose that was never recomputed cannot pass the comparison with
    // true_pose.
    frm.set_pose_cw(vslam_test::pose_at(Eigen::Vector3d(1.0, 0.0, -2.0)));
    frm.pose_is_valid_ = false;
    return frm;
}

TEST(Relocalizer, FindsTheFrameThroughTheCandidateAndTheLocalMap) {
    const reloc_map r = make_reloc_map(80);
    // A candidate with too few matches and a marked one come first.
    const reloc_map weak = make_reloc_map(19);
    // It has the good candidate's keypoints and differs in being marked for erasure, which has to
    // make the relocalizer pass over it.
    auto marked = vslam_test::keyframe_of(9, grid_camera(), r.m.keyfrm->observation_);
    marked->graph_node_->set_spanning_parent(r.m.keyfrm);
    data::map_database map_db(15);
    data::bow_database bow_db(nullptr);
    marked->prepare_for_erasing(&map_db, &bow_db);
    ASSERT_TRUE(marked->will_be_erased());

    data::frame frm = lost_frame(r);
    module::relocalizer reloc(YAML::Load("{use_fixed_seed: true}"));
    vslam_test::log_capture log(spdlog::level::debug);
    // The weak candidate stands both before and after the good one. If the search went on after
    // its success, the message about 19 matches would appear twice, which the last check rules
    // out.
    ASSERT_TRUE(reloc.reloc_by_candidates(frm, {weak.m.keyfrm, marked, r.m.keyfrm, weak.m.keyfrm}));
    EXPECT_TRUE(frm.pose_is_valid_);
    EXPECT_TRUE(frm.get_pose_cw().isApprox(true_pose(), 1e-4)) << frm.get_pose_cw();
    // 80 landmarks come through the candidate and 20 through the second keyframe, so every
    // keypoint ends up with one.
    EXPECT_EQ(num_landmarks(frm), static_cast<unsigned int>(num_points));
    for (const auto& lm : r.second_only) {
        EXPECT_TRUE(frm.has_landmark(lm));
    }
    const std::string text = log.text();
    EXPECT_NE(text.find("debug Start relocalization. Number of candidate keyframes is 4"), std::string::npos);
    EXPECT_NE(text.find("Number of 2D-3D matches (19) < threshold (20). candidate keyframe id is 1"),
              std::string::npos);
    EXPECT_NE(text.find("debug keyframe will be erased. candidate keyframe id is 9"), std::string::npos);
    EXPECT_NE(text.find("info relocalization succeeded (id=1)"), std::string::npos);
    // The search ends with the first success.
    EXPECT_EQ(text.find("Number of 2D-3D matches (19)"), text.rfind("Number of 2D-3D matches (19)"));
}

// The robust matcher stands in for the vocabulary when asked.
TEST(Relocalizer, RobustMatchesReachTheSamePose) {
    const reloc_map r = make_reloc_map(80);
    data::frame frm = lost_frame(r);
    // With no feature vector BoW matching has nothing to pair, so the call with false has to fail
    // and the next can succeed only through the robust matcher.
    frm.bow_feature_vector_.clear();
    module::relocalizer reloc(YAML::Load("{}"));
    EXPECT_FALSE(reloc.reloc_by_candidates(frm, {r.m.keyfrm}, false));
    ASSERT_TRUE(reloc.reloc_by_candidates(frm, {r.m.keyfrm}, true));
    EXPECT_TRUE(frm.get_pose_cw().isApprox(true_pose(), 1e-4)) << frm.get_pose_cw();
    EXPECT_EQ(num_landmarks(frm), static_cast<unsigned int>(num_points));
}

// With the default settings: 19 matches stop before PnP, 20 reach the refinement, which
// needs 50 observations. A negative minimum falls back to the default.
TEST(Relocalizer, CandidateThresholds) {
    struct row {
        int num_lms;
        const char* settings;
        bool found;
        const char* line;
    };
    // The rows sit directly on either side of each limit. The expected inlier counts are the
    // candidate's own landmarks, 49 and not 69, so the minimum of 50 is applied before the 20
    // landmarks of the second keyframe can help.
    const row rows[] = {
        {19, "{}", false, "Number of 2D-3D matches (19) < threshold (20)"},
        {19, "{min_num_bow_matches: -3}", false, "Number of 2D-3D matches (19) < threshold (20)"},
        {20, "{}", false, "Number of inliers (20) < threshold (50)"},
        {49, "{}", false, "Number of inliers (49) < threshold (50)"},
        {50, "{}", true, "relocalization succeeded (id=1)"},
        {50, "{min_num_valid_obs: 51}", false, "Number of inliers (50) < threshold (51)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.num_lms) + " " + row.settings);
        const reloc_map r = make_reloc_map(row.num_lms);
        data::frame frm = lost_frame(r);
        module::relocalizer reloc(YAML::Load(row.settings));
        // A new capture for each row keeps the text of earlier rows out of the search below.
        vslam_test::log_capture log(spdlog::level::debug);
        EXPECT_EQ(reloc.reloc_by_candidates(frm, {r.m.keyfrm}), row.found);
        EXPECT_EQ(frm.pose_is_valid_, row.found);
        EXPECT_NE(log.text().find(row.line), std::string::npos) << log.text();
    }
}

// Half of an odd minimum is taken downwards: 21 asks for 10 inliers after the first optimisation.
TEST(Relocalizer, FirstOptimisationNeedsHalfTheMatches) {
    for (const unsigned int num_associated : {9u, 10u}) {
        SCOPED_TRACE(num_associated);
        const reloc_map r = make_reloc_map(80);
        data::frame frm = observe(r.m, true_pose());
        // Pose and associations are both exact, so no observation should become an outlier and the
        // verdict rests on the count alone.
        frm.set_pose_cw(true_pose());
        for (unsigned int i = 0; i < num_associated; ++i) {
            frm.add_landmark(r.m.lms[i], i);
        }
        // The minimum of 21 gives 21 / 2 = 10 in integer division, so nine inliers fail and ten
        // pass. The 50 after it does not stop ten inliers at this stage.
        const module::relocalizer reloc(0.75, 0.9, 0.8, 21, 50, true);
        vslam_test::log_capture log(spdlog::level::debug);
        std::vector<bool> outlier_flags;
        EXPECT_EQ(reloc.optimize_pose(frm, r.m.keyfrm, outlier_flags), num_associated == 10);
        if (num_associated == 9) {
            EXPECT_NE(log.text().find("Number of inliers (9) < threshold (10). candidate keyframe id is 1"),
                      std::string::npos);
        }
    }
}

// The two kinds of "nothing to try" differ: relocalize gives up before it touches the frame, while
// reloc_by_candidates with an empty list still clears the flag. The order matters, because the
// first half expects the flag to be set.
TEST(Relocalizer, NoCandidates) {
    const reloc_map r = make_reloc_map(80);
    module::relocalizer reloc(YAML::Load("{}"));
    // No candidate from the database: the frame is not touched.
    data::bow_database bow_db(nullptr);
    data::frame frm = observe(r.m, true_pose());
    const Eigen::Matrix4d pose = vslam_test::pose_at(Eigen::Vector3d(0.3, 0.0, 0.0));
    frm.set_pose_cw(pose);
    EXPECT_FALSE(reloc.relocalize(&bow_db, frm));
    EXPECT_TRUE(frm.pose_is_valid_);
    EXPECT_TRUE(frm.get_pose_cw().isApprox(pose));
    // An empty list clears the pose flag.
    vslam_test::log_capture log(spdlog::level::debug);
    EXPECT_FALSE(reloc.reloc_by_candidates(frm, {}));
    EXPECT_FALSE(frm.pose_is_valid_);
    EXPECT_NE(log.text().find("Start relocalization. Number of candidate keyframes is 0"), std::string::npos);
}

// Every local landmark already associated: the local map gives nothing to match.
TEST(Relocalizer, LocalMapWithoutNewLandmarksFails) {
    reloc_map r = make_reloc_map(80);
    // The undetected landmarks sit in slots 0 to 4 of the second keyframe. Left there, they would
    // be landmarks the frame does not hold yet, and the local map would not be exhausted.
    for (unsigned int i = 0; i < r.undetected.size(); ++i) {
        r.second->erase_landmark_with_index(i);
    }
    data::frame frm = observe(r.m, true_pose());
    frm.set_pose_cw(true_pose());
    for (unsigned int i = 0; i < 80; ++i) {
        frm.add_landmark(r.m.lms[i], i);
    }
    for (unsigned int i = 0; i < r.second_only.size(); ++i) {
        // second_only[i] belongs to point 80 + i, hence to keypoint 80 + i; the loop above filled
        // slots 0 to 79.
        frm.add_landmark(r.second_only[i], 80 + i);
    }
    const module::relocalizer reloc(YAML::Load("{}"));
    EXPECT_FALSE(reloc.refine_pose_by_local_map(frm, r.m.keyfrm));
    // A failed refinement must not drop the associations the frame came with.
    EXPECT_EQ(num_landmarks(frm), 100u);
}

// pick_by_indices follows the order of the indices and repeats duplicates, so {3, 0, 3} gives {13,
// 10, 13}. An index past the end, or a mask shorter than the values, throws.
TEST(Relocalizer, PickHelpersAndValidIndices) {
    const std::vector<int> values{10, 11, 12, 13};
    EXPECT_EQ(util::pick_by_indices(values, std::vector<unsigned int>{3, 0, 3}), (std::vector<int>{13, 10, 13}));
    EXPECT_THROW(util::pick_by_indices(values, std::vector<unsigned int>{4}), std::out_of_range);
    EXPECT_EQ(util::pick_by_mask(values, {true, false, false, true}), (std::vector<int>{10, 13}));
    EXPECT_THROW(util::pick_by_mask(values, {true}), std::out_of_range);

    const reloc_map r = make_reloc_map(80);
    data::map_database map_db(15);
    auto erased = vslam_test::landmark_at(500, r.m.keyfrm, 0, Eigen::Vector3d(0, 0, 5));
    erased->prepare_for_erasing(&map_db);
    const module::relocalizer reloc(YAML::Load("{}"));
    // The result holds positions in the list, not landmark ids: lms[1] has id 2 and is reported as
    // 1. Null entries and landmarks prepared for erasing are left out.
    EXPECT_EQ(reloc.extract_valid_indices({nullptr, r.m.lms[1], erased, r.m.lms[3]}),
              (std::vector<unsigned int>{1, 3}));
}

// A lost frame near keyframe 5 of the rendered map is found again through the BoW database.
TEST(Relocalizer, RenderedFrameNearKeyframe5) {
    using vslam_test::rendered_map;
    const auto& m = rendered_map::get();
    const Eigen::Matrix3d turn = Eigen::AngleAxisd(0.04, Eigen::Vector3d(0.3, 1.0, -0.2).normalized()).toRotationMatrix();
    Eigen::Matrix4d truth = rendered_map::walk_pose(5.0);
    // Turning the whole pose and then shifting it moves the camera centre by the length of the
    // shift, about 0.07, and the view by 0.04 rad, about 2.3 degrees. The frame thus matches no
    // keyframe exactly.
    truth.topLeftCorner<3, 3>() = turn * truth.topLeftCorner<3, 3>();
    truth.topRightCorner<3, 1>() = turn * truth.topRightCorner<3, 1>() + Eigen::Vector3d(0.05, -0.02, 0.04);
    data::frame frm = m.frame_at(truth, 2);
    frm.pose_is_valid_ = false;
    module::relocalizer reloc(YAML::Load("{use_fixed_seed: true}"));
    ASSERT_TRUE(reloc.relocalize(m.bow_db.get(), frm));
    EXPECT_TRUE(frm.pose_is_valid_);
    const Eigen::Matrix4d pose = frm.get_pose_cw();
    // The angle of the rotation left between estimate and truth, in degrees; it is zero when they
    // agree.
    const double rot_err
        = Eigen::AngleAxisd(pose.topLeftCorner<3, 3>().transpose() * truth.topLeftCorner<3, 3>()).angle() * 180.0
          / M_PI;
    // Camera centres are compared rather than translation columns, since those also change with
    // the rotation error.
    const double pos_err = (vslam_test::camera_centre(pose) - vslam_test::camera_centre(truth)).norm();
    const double depth = m.scene_depth(5);
    std::printf("relocalised: %u landmarks, rotation %.3f deg, position %.2f %% of the scene depth %.2f m\n",
                num_landmarks(frm), rot_err, 100.0 * pos_err / depth, depth);
    EXPECT_LT(rot_err, 1.0);
    EXPECT_LT(pos_err, 0.02 * depth);
}

} // namespace
