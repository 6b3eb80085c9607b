/*
 * Tests the two-view initialisers against motions and points known in advance. Typically a test
 * places 3D points, projects them into two frames with frame_seeing so that keypoint i shows point
 * i in both, passes index-to-index matches, and compares the recovered motion and points with the
 * truth. The probe class gets at single steps, the choice of a pose candidate and triangulation,
 * while other tests run initialize as a whole; the last one takes its matches from rendered
 * images. Two views fix the translation only up to scale, so whole runs are compared by direction.
 */
#include <algorithm>
#include <cmath>
#include <random>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "data/frame.h"
#include "feature/orb_params.h"
#include "initialize/bearing_vector.h"
#include "initialize/homography_fundamental.h"
#include "log_capture.h"
#include "match/area.h"
#include "match_fixture.h"
#include "render_pair.h"
#include "util/random_array.h"

namespace {

using namespace vslam;

// Static, because frames are handed its address and must not outlive it.
const feature::orb_params& test_orb() {
    static const feature::orb_params orb("two_view", 1.2f, 8, 20, 7);
    return orb;
}

// A full panorama gives a pixel to any direction, so make_views may put points all around the
// camera, behind it included.
camera::equirectangular& pano_camera() {
    static camera::equirectangular cam("pano", camera::color_order_t::Gray, 640, 320, 30);
    return cam;
}

// The angle lies in [0, 180]; passing the transposed estimate times the truth makes it the size of
// the rotation error.
double angle_deg(const Eigen::Matrix3d& r) {
    return Eigen::AngleAxisd(r).angle() * 180.0 / M_PI;
}

// A frame of the camera whose keypoints sit exactly where the points (camera coordinates) appear.
data::frame frame_seeing(const camera::base& cam, const std::vector<Eigen::Vector3d>& pts_c,
                         std::mt19937* noise = nullptr) {
    std::vector<vslam_test::keypoint_entry> entries;
    std::normal_distribution<float> g(0.0f, 0.5f);
    for (const auto& p : pts_c) {
        cv::Point2f pt = cam.convert_bearing_to_point(p.normalized());
        if (noise) {
            pt += cv::Point2f(g(*noise), g(*noise));
        }
        entries.push_back({pt.x, pt.y, 0, 0.0f, vslam_test::bits_descriptor(1)});
    }
    return data::frame(0.0, const_cast<camera::base*>(&cam), &test_orb(), vslam_test::make_observation(entries, cam),
                       {});
}

// Pairing i with i fits because both frames list the points in the same order; -1 would mean no
// match.
std::vector<int> identity_matches(std::size_t n) {
    std::vector<int> m(n);
    for (std::size_t i = 0; i < n; ++i) {
        m[i] = static_cast<int>(i);
    }
    return m;
}

// Exposes the candidate choice with hand-made views.
class probe : public initialize::bearing_vector {
public:
    using bearing_vector::bearing_vector;
    // Has to run before find_most_plausible_pose or triangulate, which work on the matches it
    // prepares. Tests also pass a temporary frame, so what is needed later must be taken over
    // during the call.
    void set_current(const data::frame& cur_frm, std::size_t n) { prepare(cur_frm, identity_matches(n)); }
};

struct two_views {
    std::vector<Eigen::Vector3d> ref_pts;
    std::vector<Eigen::Vector3d> cur_pts;
};

// Points at the given distances around the reference camera, seen again after (rot, trans).
two_views make_views(const std::vector<double>& distances, const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans,
                     std::uint32_t seed = 4) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    two_views v;
    for (const double d : distances) {
        // The normalised direction times d puts the point at exactly that distance; halving y
        // draws the points towards the horizon.
        const Eigen::Vector3d p = d * Eigen::Vector3d(g(gen), 0.5 * g(gen), g(gen)).normalized();
        v.ref_pts.push_back(p);
        // The convention throughout is current = rot * reference + trans.
        v.cur_pts.push_back(rot * p + trans);
    }
    return v;
}

const Eigen::Matrix3d true_rot = Eigen::AngleAxisd(0.1, Eigen::Vector3d(0.2, 1.0, 0.1).normalized()).toRotationMatrix();
// About 0.317 long, which sets the parallax: near 6 degrees for a point 3 away seen square to it,
// 0.09 degrees for one 200 away.
const Eigen::Vector3d true_trans(0.3, 0.02, -0.1);

// Offers two candidates, normally one wrong and one true, with 60 points 3 away. A minimum of 60
// valid points passes and 61 fails; 40 degrees of parallax is out of reach; and the true pose
// offered twice has no clear winner.
TEST(TwoViewInitialisation, CandidateChoice) {
    const two_views v = make_views(std::vector<double>(60, 3.0), true_rot, true_trans);
    const data::frame ref = frame_seeing(pano_camera(), v.ref_pts);
    const data::frame cur = frame_seeing(pano_camera(), v.cur_pts);
    const std::vector<bool> inliers(60, true);
    const Eigen::Matrix3d wrong_rot = Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitX()).toRotationMatrix();
    struct row {
        unsigned int min_valid;
        float parallax_deg;
        bool duplicate;
        bool passes;
    };
    // The minimum valid count is inclusive; two equally good candidates are ambiguous.
    for (const row r : {row{60, 1.0f, false, true}, row{61, 1.0f, false, false}, row{10, 1.0f, true, false},
                        row{10, 40.0f, false, false}}) {
        SCOPED_TRACE(testing::Message() << r.min_valid << " " << r.parallax_deg << " " << r.duplicate);
        probe p(ref, 100, 10, r.min_valid, r.parallax_deg, 2.0f);
        p.set_current(cur, 60);
        eigen_alloc_vector<Eigen::Matrix3d> rots{wrong_rot, true_rot};
        eigen_alloc_vector<Eigen::Vector3d> transes{true_trans, true_trans};
        if (r.duplicate) {
            rots[0] = true_rot;
        }
        ASSERT_EQ(p.find_most_plausible_pose(rots, transes, inliers, false), r.passes);
        if (r.passes) {
            EXPECT_TRUE(p.get_rotation_ref_to_cur().isApprox(true_rot));
            const auto pts = p.get_triangulated_pts();
            const auto flags = p.get_triangulated_flags();
            for (std::size_t i = 0; i < 60; ++i) {
                ASSERT_TRUE(flags[i]);
                // No scale correction is needed, since the candidate translation has its true
                // length.
                EXPECT_LT((pts[i] - v.ref_pts[i]).norm(), 1e-3);
            }
        }
        else {
            // A refused choice must leave the rotation at zero rather than at the best candidate.
            EXPECT_TRUE(p.get_rotation_ref_to_cur().isZero());
        }
    }
}

TEST(TwoViewInitialisation, ParallaxOfValidMatches) {
    struct row {
        int num_near;
        int num_far;
    };
    // 10 matches use the smallest parallax, 200 the 51st largest; far points (below 0.5 degrees)
    // are valid but yield no point.
    for (const row r : {row{10, 0}, row{200, 0}, row{0, 30}, row{20, 15}}) {
        SCOPED_TRACE(testing::Message() << r.num_near << " near, " << r.num_far << " far");
        std::vector<double> distances;
        for (int i = 0; i < r.num_near; ++i) {
            distances.push_back(1.0 + 0.05 * i);
        }
        distances.insert(distances.end(), r.num_far, 200.0);
        const two_views v = make_views(distances, true_rot, true_trans, 9);
        probe p(frame_seeing(pano_camera(), v.ref_pts), 100, 1, 1, 1.0f, 2.0f);
        p.set_current(frame_seeing(pano_camera(), v.cur_pts), distances.size());
        eigen_alloc_vector<Eigen::Vector3d> pts;
        std::vector<bool> flags;
        unsigned int num_triangulated = 0;
        float parallax_cos = 0.0f;
        const unsigned int num_valid = p.triangulate(true_rot, true_trans, std::vector<bool>(distances.size(), true),
                                                     false, pts, flags, num_triangulated, parallax_cos);
        EXPECT_EQ(num_valid, distances.size());
        // Position of the current camera in reference coordinates, the c for which rot * c + trans
        // = 0.
        const Eigen::Vector3d centre = -true_rot.transpose() * true_trans;
        std::vector<double> coses;
        unsigned int num_above_half_degree = 0;
        for (const auto& q : v.ref_pts) {
            // Cosine of the angle at the point between the rays to the two cameras, computed apart
            // from the code under test.
            coses.push_back(q.dot(q - centre) / ((q - centre).norm() * q.norm()));
            num_above_half_degree += coses.back() < std::cos(0.5 * M_PI / 180.0) ? 1 : 0;
        }
        EXPECT_EQ(num_triangulated, num_above_half_degree);
        // Points near the line through both cameras have little parallax at any distance, so up to
        // 10 near ones may be missing. Adding on the left side avoids an unsigned wrap when
        // num_near is 0.
        EXPECT_GE(num_triangulated + 10, static_cast<unsigned int>(r.num_near));
        std::sort(coses.begin(), coses.end());
        // Ascending cosines mean descending parallax: 200 values give index 50, the 51st largest
        // parallax; 10 values give index 9, the smallest.
        EXPECT_NEAR(parallax_cos, coses[std::min<std::size_t>(coses.size() - 1, 50)], 1e-5);
    }
}

// Rays that part a little meet behind a pinhole camera, which gives that point no pixel: the
// match is skipped, whether or not depth is tested. Rays that close a little meet far in front
// and are valid. Each match behind has the keypoints of the match in front before it.
TEST(TwoViewInitialisation, FarMatchBehindAPinholeCamera) {
    const auto& cam = vslam_test::grid_camera();
    const Eigen::Vector3d trans(-0.1, 0.0, 0.0);
    constexpr int num_pairs = 40;
    for (const double spread : {1e-4, 0.02}) {
        for (const bool depth_tested : {true, false}) {
            SCOPED_TRACE(testing::Message() << spread << (depth_tested ? ", depth tested" : ""));
            std::vector<Eigen::Vector3d> ref_pts;
            std::vector<Eigen::Vector3d> cur_pts;
            for (int i = 0; i < num_pairs; ++i) {
                const double x = (100.0 + 10.0 * i - 320.0) / 400.0;
                // With the camera shifted by 0.1, rays that differ by s meet at depth -0.1 / s:
                // 1000 in front for s = -1e-4, 1000 behind for 1e-4 and 5 behind for 0.02.
                for (const double s : {-1e-4, spread}) {
                    ref_pts.emplace_back(x, 0.0, 1.0);
                    cur_pts.emplace_back(x + s, 0.0, 1.0);
                }
            }
            probe p(frame_seeing(cam, ref_pts), 100, 1, 1, 1.0f, 2.0f);
            p.set_current(frame_seeing(cam, cur_pts), ref_pts.size());
            eigen_alloc_vector<Eigen::Vector3d> pts;
            std::vector<bool> flags;
            unsigned int num_triangulated = 0;
            float parallax_cos = 0.0f;
            EXPECT_EQ(p.triangulate(Eigen::Matrix3d::Identity(), trans, std::vector<bool>(ref_pts.size(), true),
                                    depth_tested, pts, flags, num_triangulated, parallax_cos),
                      static_cast<unsigned int>(num_pairs));
            // The 40 matches in front have a parallax near 0.006 degrees, valid but too small for
            // a point; those behind give none either.
            EXPECT_EQ(num_triangulated, 0u);
        }
    }
}

TEST(TwoViewInitialisation, NoMatchesFail) {
    const two_views v = make_views(std::vector<double>(30, 3.0), true_rot, true_trans);
    initialize::bearing_vector init(frame_seeing(pano_camera(), v.ref_pts), 100, 10, 10, 1.0f, 2.0f, true);
    // All matches are -1, so there is nothing to estimate from, and initialize must return false
    // instead of failing on an empty set.
    EXPECT_FALSE(init.initialize(frame_seeing(pano_camera(), v.cur_pts), std::vector<int>(30, -1)));
}

// `count` points at depths of [near, far] (near alone where they are equal) that the camera
// sees from both places, the second after (rot, trans).
two_views views_in_sight(const camera::base& cam, const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans,
                         std::size_t count, double near, double far, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_real_distribution<double> depth(near, far);
    two_views v;
    // Draws until enough points fall into the second image, so it ends only if the camera can see
    // part of the volume from there. The first image is not tested; the spreads of 0.6 and 0.45 of
    // the depth are what bound the points in it.
    while (v.ref_pts.size() < count) {
        const double z = far > near ? depth(gen) : near;
        const Eigen::Vector3d p(u(gen) * 0.6 * z, u(gen) * 0.45 * z, z);
        const Eigen::Vector3d q = rot * p + trans;
        Eigen::Vector2d px;
        float xr = 0;
        if (cam.reproject_to_image(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), q, px, xr)) {
            v.ref_pts.push_back(p);
            v.cur_pts.push_back(q);
        }
    }
    return v;
}

// Points on a wall, or spread in depth, seen by a pinhole camera moving sideways, keypoints
// exact or with 0.5 px of noise: the plane takes the homography, the general scene the
// fundamental matrix.
TEST(TwoViewInitialisation, PerspectivePlaneAndGeneralScene) {
    const auto& cam = vslam_test::grid_camera();
    const Eigen::Matrix3d rot = Eigen::AngleAxisd(0.03, Eigen::Vector3d::UnitY()).toRotationMatrix();
    const Eigen::Vector3d trans(-0.4, 0.05, 0.0);
    for (const auto& [planar, noisy] : {std::pair(true, true), std::pair(false, true), std::pair(true, false),
                                        std::pair(false, false)}) {
        SCOPED_TRACE(testing::Message() << (planar ? "plane" : "general") << (noisy ? ", noisy" : ", exact"));
        // Reseeded for each case, and the noise is drawn after the points, so exact and noisy runs
        // see the same scene.
        std::mt19937 gen(7);
        const two_views v = views_in_sight(cam, rot, trans, 150, planar ? 4.0 : 2.5, planar ? 4.0 : 7.0, gen);
        const auto& ref_pts = v.ref_pts;
        const auto& cur_pts = v.cur_pts;
        vslam_test::log_capture log(spdlog::level::debug);
        const auto matches = identity_matches(ref_pts.size());
        std::mt19937* noise = noisy ? &gen : nullptr;
        initialize::perspective init(frame_seeing(cam, ref_pts, noise), 200, 50, 50, 1.0f, 4.0f, true);
        const data::frame cur = frame_seeing(cam, cur_pts, noise);
        ASSERT_TRUE(init.initialize(cur, matches)) << log.text();
        // The chosen model is read from the log, so rewording these messages or logging anything
        // between them breaks the test.
        const char* way = planar ? "debug reconstruct_with_H\ninfo initialization succeeded with H"
                                 : "debug reconstruct_with_F\ninfo initialization succeeded with F";
        EXPECT_NE(log.text().find(way), std::string::npos) << log.text();
        EXPECT_LT(angle_deg(init.get_rotation_ref_to_cur().transpose() * rot), 0.2);
        const Eigen::Vector3d t = init.get_translation_ref_to_cur();
        // Rounding can push the dot product of two unit vectors above 1, where acos is NaN; the
        // min prevents that.
        EXPECT_LT(std::acos(std::min(1.0, t.normalized().dot(trans.normalized()))) * 180.0 / M_PI, 2.0);
    }
}

// A short baseline with half-pixel noise, as two frames a tenth of a second apart: whatever
// eight matches the RANSAC draws, the motion is that of all the inliers.
TEST(TwoViewInitialisation, EveryDrawLeavesTheMotionOfAllInliers) {
    const auto& cam = vslam_test::grid_camera();
    const Eigen::Matrix3d rot = Eigen::AngleAxisd(0.01, Eigen::Vector3d(0.3, 1.0, 0.0).normalized()).toRotationMatrix();
    const Eigen::Vector3d trans(-0.08, 0.01, 0.02);
    std::mt19937 gen(11);
    const two_views v = views_in_sight(cam, rot, trans, 200, 1.5, 4.0, gen);
    const auto& ref_pts = v.ref_pts;
    const auto& cur_pts = v.cur_pts;
    // Both frames are built once, noise included, so the draws of the RANSAC are what differs
    // between the 30 runs.
    const data::frame ref = frame_seeing(cam, ref_pts, &gen);
    const data::frame cur = frame_seeing(cam, cur_pts, &gen);
    // Each draw's motion against the first one's, and against the truth.
    Eigen::Matrix3d first_rot;
    Eigen::Vector3d first_dir;
    double spread_rot = 0.0;
    double spread_dir = 0.0;
    double worst_rot = 0.0;
    const auto angle_between = [](const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
        return std::acos(std::min(1.0, a.normalized().dot(b.normalized()))) * 180.0 / M_PI;
    };
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        util::set_fixed_seed(seed);
        initialize::perspective init(ref, 200, 50, 50, 0.5f, 4.0f, true);
        ASSERT_TRUE(init.initialize(cur, identity_matches(ref_pts.size())));
        const Eigen::Matrix3d r = init.get_rotation_ref_to_cur();
        const Eigen::Vector3d t = init.get_translation_ref_to_cur();
        if (seed == 1) {
            first_rot = r;
            first_dir = t;
        }
        spread_rot = std::max(spread_rot, angle_deg(first_rot.transpose() * r));
        spread_dir = std::max(spread_dir, angle_between(first_dir, t));
        worst_rot = std::max(worst_rot, angle_deg(r.transpose() * rot));
    }
    // The seed is shared state; 5489 is the default of std::mt19937, and setting it keeps later
    // tests from inheriting seed 30.
    util::set_fixed_seed(5489u);
    std::printf("perspective initialiser over 30 draws: rotations %.4f deg apart, directions %.3f deg apart, worst "
                "rotation error %.4f deg\n",
                spread_rot, spread_dir, worst_rot);
    // One draw of eight alone leaves rotations 0.1 to 0.8 degrees off here.
    EXPECT_LT(spread_rot, 0.02);
    EXPECT_LT(spread_dir, 0.5);
    // Looser than the spread: the noise in the keypoints moves the solution of all inliers away
    // from the truth by much the same amount whichever draw found them.
    EXPECT_LT(worst_rot, 0.3);
}

// Scores are capped costs over 150 matches (capped total 898.65); the first two rows are
// the solvers' results on the plane and on the general scene above.
TEST(TwoViewInitialisation, HomographyOrFundamental) {
    // Scores are costs, so total minus score is what a model explains. The rows fit a share H / (H
    // + F) of that above 0.4: the plane gives 736.95 / 1599.5 = 0.46, the general scene 156.35 /
    // 1025.8 = 0.15. Scores 8 and 7 of 10 give 2 / 5, exactly 0.4, which goes to the fundamental
    // matrix, while 7.01 gives 2 / 4.99 and the homography. A model not found loses whatever its
    // score.
    struct row {
        float score_H;
        bool H_found;
        float score_F;
        bool F_found;
        float capped_total;
        bool homography;
    };
    for (const row r : {row{161.7f, true, 36.1f, true, 898.65f, true}, row{742.3f, true, 29.2f, true, 898.65f, false},
                        // equal scores, a perfect fit of both, and the boundary at 40 %
                        row{50.0f, true, 50.0f, true, 898.65f, true}, row{0.0f, true, 0.0f, true, 898.65f, true},
                        row{8.0f, true, 7.0f, true, 10.0f, false}, row{8.0f, true, 7.01f, true, 10.0f, true},
                        // a missing solution, and neither explaining anything
                        row{100.0f, false, 800.0f, true, 898.65f, false},
                        row{800.0f, true, 3.4028235e38f, false, 898.65f, true},
                        row{10.0f, true, 10.0f, true, 10.0f, false}}) {
        SCOPED_TRACE(testing::Message() << r.score_H << " " << r.H_found << " " << r.score_F << " " << r.F_found);
        EXPECT_EQ(initialize::perspective::prefers_homography(r.score_H, r.H_found, r.score_F, r.F_found,
                                                             r.capped_total),
                  r.homography);
    }
}

TEST(TwoViewInitialisation, PerspectiveNeedsACameraMatrix) {
    const two_views v = make_views(std::vector<double>(30, 3.0), true_rot, true_trans);
    try {
        initialize::perspective init(frame_seeing(pano_camera(), v.ref_pts), 100, 10, 10, 1.0f, 2.0f);
        // Reached only if the constructor did not throw; a panorama has no camera matrix, so it
        // must.
        FAIL();
    }
    catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot get a camera matrix from the camera model");
    }
}

TEST(TwoViewInitialisation, BearingInitialiserOnRenders) {
    const Eigen::Vector3d centre_2(0.7, 0.05, 0.3);
    const vslam_test::render_pair renders(vslam_test::yaw_pose(0), vslam_test::yaw_pose(3, centre_2), 1280);
    const auto& obs_1 = renders.views[0].obs;
    std::vector<cv::Point2f> positions;
    for (const auto& kp : obs_1.undistorted_keypoints_) {
        positions.push_back(kp.pt);
    }
    std::vector<int> matches;
    // Unlike in the other tests, the matches come from a matcher that starts at the keypoints' own
    // positions, so some can be wrong or missing.
    match::area(0.9f, true).match_in_consistent_area(obs_1, &renders.camera, renders.views[1].obs, positions,
                                                      matches, 100);
    auto* cam = const_cast<camera::equirectangular*>(&renders.camera);
    const data::frame ref(0.0, cam, &renders.orb, obs_1, {});
    const data::frame cur(0.1, cam, &renders.orb, renders.views[1].obs, {});
    initialize::bearing_vector init(ref, 200, 50, 50, 1.0f, 4.0f, true);
    ASSERT_TRUE(init.initialize(cur, matches));

    const Eigen::Matrix4d& pose_1 = renders.views[0].pose_cw;
    const Eigen::Matrix4d& pose_2 = renders.views[1].pose_cw;
    // From x1 = R1 w + t1 and x2 = R2 w + t2 follow R = R2 R1^T and t = t2 - R t1.
    const Eigen::Matrix3d rot = pose_2.topLeftCorner<3, 3>() * pose_1.topLeftCorner<3, 3>().transpose();
    const Eigen::Vector3d trans = pose_2.topRightCorner<3, 1>() - rot * pose_1.topRightCorner<3, 1>();
    const double rot_err = angle_deg(init.get_rotation_ref_to_cur().transpose() * rot);
    const Eigen::Vector3d t = init.get_translation_ref_to_cur();
    const double dir_err = std::acos(std::min(1.0, t.normalized().dot(trans.normalized()))) * 180.0 / M_PI;
    // Distances up to the scale of the translation.
    const double scale = trans.norm() / t.norm();
    const auto pts = init.get_triangulated_pts();
    const auto flags = init.get_triangulated_flags();
    int num_pts = 0;
    int num_close = 0;
    int num_near = 0;
    for (unsigned int i = 0; i < flags.size(); ++i) {
        Eigen::Vector3d pos_w;
        // Keypoints without a triangulated point, or without a known scene point, have nothing to
        // compare.
        if (!flags[i] || !renders.scene_point(0, i, pos_w)) {
            continue;
        }
        // Distance from the first camera's centre, not depth: a panorama also sees points with
        // negative z.
        const double truth = (pose_1.topLeftCorner<3, 3>() * pos_w + pose_1.topRightCorner<3, 1>()).norm();
        ++num_pts;
        num_close += std::abs(pts[i].norm() * scale - truth) <= 0.02 * truth ? 1 : 0;
        num_near += std::abs(pts[i].norm() * scale - truth) <= 0.05 * truth ? 1 : 0;
    }
    // With no points the shares are 0, so the bounds below fail plainly instead of comparing with
    // NaN.
    const double share = num_pts ? static_cast<double>(num_close) / num_pts : 0.0;
    const double share_5 = num_pts ? static_cast<double>(num_near) / num_pts : 0.0;
    std::printf("bearing initialiser: rotation %.4f deg, translation direction %.3f deg, %d points, %.3f within 2 %%, "
                "%.3f within 5 %%\n",
                rot_err, dir_err, num_pts, share, share_5);
    EXPECT_LT(rot_err, 0.2);
    EXPECT_LT(dir_err, 2.0);
    EXPECT_GE(share, 0.45);
    EXPECT_GE(share_5, 0.9);
}

} // namespace
