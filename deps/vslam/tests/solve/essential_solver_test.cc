/*
 * Tests the estimation of relative pose from bearing matches between two panoramas. Synthetic
 * views supply matches with a known relative pose, the solver turns them into an essential matrix
 * and an inlier mask, and decompose splits the matrix into four candidate poses. The matrix alone
 * cannot tell which candidate is real, so the noisy test chooses by counting points in front of
 * both views. Exact input checks the algebra, noisy input the sampling, and very small sets the
 * limits of both.
 */
#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "solve/essential_solver.h"
#include "two_view_world.h"

using namespace vslam;
using namespace vslam_test;

namespace {

// Built on the first call and shared by the tests, which only read it.
const camera::equirectangular& panorama() {
    static const camera::equirectangular cam("pano", camera::color_order_t::Gray, 1920, 960, 30);
    return cam;
}

// Two panoramas in the room, 0.5 m apart, turned and tilted against each other.
const view_pose pano_view_1 = view_at(Eigen::Vector3d(-0.3, 0.1, -0.8), 0.1, 0.02);
const view_pose pano_view_2 = view_at(Eigen::Vector3d(0.2, -0.05, -0.5), -0.25, 0.06);

// The candidate that puts most inlier points in front of both views.
int pick_by_cheirality(const eigen_alloc_vector<Eigen::Matrix3d>& rots,
                       const eigen_alloc_vector<Eigen::Vector3d>& transes, const two_view_set& set,
                       const std::vector<bool>& inliers) {
    int best = -1;
    // Starting below zero lets a candidate with no point in front still win, so -1 is returned
    // only for an empty candidate list. On equal counts the earlier candidate stays.
    int best_count = -1;
    for (std::size_t c = 0; c < rots.size(); ++c) {
        int count = 0;
        for (std::size_t i = 0; i < set.matches.size(); ++i) {
            if (!inliers[i]) {
                continue;
            }
            const Eigen::Vector3d& b1 = set.bearings_1[set.matches[i].first];
            const Eigen::Vector3d& b2 = set.bearings_2[set.matches[i].second];
            // Depths d1, d2 with d2 b2 = d1 R b1 + t, in the least-squares sense: the
            // normal equations of the two unknowns, solved by Cramer's rule.
            const Eigen::Vector3d a = rots[c] * b1;
            const Eigen::Vector3d& t = transes[c];
            const double aa = a.dot(a);
            const double ab = a.dot(b2);
            const double bb = b2.dot(b2);
            // With a = (0, 0, 1), b2 = (0.6, 0, 0.8) and t = (0.6, 0, -0.2), ab is 0.8, det is
            // 0.36 and both depths come out as 1. Flipping the sign of t makes both -1, which is
            // how the wrong direction is found out.
            const double det = aa * bb - ab * ab;
            const double d1 = (ab * b2.dot(t) - bb * a.dot(t)) / det;
            const double d2 = (aa * b2.dot(t) - ab * a.dot(t)) / det;
            count += d1 > 0 && d2 > 0 ? 1 : 0;
        }
        if (count > best_count) {
            best_count = count;
            best = static_cast<int>(c);
        }
    }
    return best;
}

} // namespace

TEST(EssentialSolver, ExactBearingsGiveTheTruePoseAmongTheCandidates) {
    const auto room = make_room(11);
    const auto set = make_two_views(panorama(), room, -1, pano_view_1, pano_view_2, 40, 0.0, 0.0, 3);
    // Exact bearings straight from the points, without pixel rounding.
    eigen_alloc_vector<Eigen::Vector3d> b1;
    eigen_alloc_vector<Eigen::Vector3d> b2;
    for (const auto& pw : set.points) {
        b1.push_back((pano_view_1.rot_cw * pw + pano_view_1.trans_cw).normalized());
        b2.push_back((pano_view_2.rot_cw * pw + pano_view_2.trans_cw).normalized());
    }
    const Eigen::Matrix3d E = solve::essential_solver::compute_E_21(b1, b2);
    eigen_alloc_vector<Eigen::Matrix3d> rots;
    eigen_alloc_vector<Eigen::Vector3d> transes;
    ASSERT_TRUE(solve::essential_solver::decompose(E, rots, transes));
    ASSERT_EQ(rots.size(), 4u);
    ASSERT_EQ(transes.size(), 4u);
    // An essential matrix leaves the length of the translation open, so only its direction can be
    // compared.
    const Eigen::Vector3d true_dir = set.trans_21.normalized();
    bool found = false;
    for (std::size_t c = 0; c < 4; ++c) {
        // A determinant of +1 rules out reflections, which would satisfy the same epipolar
        // equation.
        EXPECT_NEAR(rots[c].determinant(), 1.0, 1e-12);
        EXPECT_NEAR(transes[c].norm(), 1.0, 1e-12);
        if ((rots[c] - set.rot_21).norm() < 1e-9 && (transes[c] - true_dir).norm() < 1e-9) {
            found = true;
        }
    }
    EXPECT_TRUE(found);
    // The candidates are two rotations, each paired with t and then -t. The tolerance of 0.0
    // demands that the paired rotations are identical.
    EXPECT_TRUE(rots[0].isApprox(rots[1], 0.0) && rots[2].isApprox(rots[3], 0.0));
    EXPECT_TRUE(transes[1].isApprox(-transes[0]) && transes[2].isApprox(transes[0])
                && transes[3].isApprox(-transes[0]));

    // Exact matches lie on their epipolar planes: score 0, all inliers.
    std::vector<std::pair<int, int>> matches;
    // Both bearing lists were filled in the order of set.points, so bearing i matches bearing i.
    for (int i = 0; i < 40; ++i) {
        matches.emplace_back(i, i);
    }
    solve::essential_solver solver(b1, b2, matches, true);
    std::vector<bool> flags;
    // The start value of -1 makes sure that a score near 0 was really written by the call.
    float score = -1;
    EXPECT_EQ(solver.check_inliers(E, flags, score), 40u);
    EXPECT_NEAR(score, 0.0f, 1e-6f);
}

TEST(EssentialSolver, NoisyMatchesWithOutliers) {
    const auto room = make_room(11);
    const auto set = make_two_views(panorama(), room, -1, pano_view_1, pano_view_2, 300, 0.5, 0.3, 5);
    solve::essential_solver solver(set.bearings_1, set.bearings_2, set.matches, true);
    solver.find_via_ransac(200, false);
    ASSERT_TRUE(solver.solution_found());
    const auto flags = solver.get_inlier_mask();
    ASSERT_EQ(flags.size(), 300u);
    const auto quality = inlier_quality(flags, set.is_outlier);
    EXPECT_GE(quality.precision, 0.95);
    EXPECT_GE(quality.recall, 0.95);

    eigen_alloc_vector<Eigen::Matrix3d> rots;
    eigen_alloc_vector<Eigen::Vector3d> transes;
    solve::essential_solver::decompose(solver.get_best_E_21(), rots, transes);
    const int pick = pick_by_cheirality(rots, transes, set, flags);
    // This guards the indexing below against an empty candidate list.
    ASSERT_GE(pick, 0);
    const double rot_err = rotation_error_deg(rots[pick], set.rot_21);
    // One pixel of the 1920 wide panorama spans 360 / 1920 = 0.1875 degrees, so the bound is about
    // one pixel.
    EXPECT_LT(rot_err, 0.2);
    RecordProperty("rotation_error_deg", std::to_string(rot_err));
    RecordProperty("precision", std::to_string(quality.precision));
    RecordProperty("recall", std::to_string(quality.recall));

    // A fixed seed draws the same samples: a second solver gives the same answer.
    solve::essential_solver again(set.bearings_1, set.bearings_2, set.matches, true);
    again.find_via_ransac(200, false);
    // The comparison is exact, so any change in the order or number of random draws between two
    // runs shows up here.
    EXPECT_EQ(again.get_best_E_21(), solver.get_best_E_21());
    EXPECT_EQ(again.get_inlier_mask(), flags);

    // Re-estimation from all inliers keeps a solution.
    solve::essential_solver refit(set.bearings_1, set.bearings_2, set.matches, true);
    refit.find_via_ransac(200, true);
    ASSERT_TRUE(refit.solution_found());
    EXPECT_GE(inlier_quality(refit.get_inlier_mask(), set.is_outlier).recall, 0.95);
}

TEST(EssentialSolver, MinimalCountsAndDegenerateInput) {
    const auto room = make_room(11);
    struct Case {
        int matches;
        unsigned int iterations;
        bool solution;
    };
    // Eight matches can never reach the nine inliers a hypothesis needs; nine can.
    const Case cases[] = {{7, 50, false}, {8, 50, false}, {9, 50, true}, {40, 0, false}};
    for (const auto& c : cases) {
        const auto set = make_two_views(panorama(), room, -1, pano_view_1, pano_view_2, c.matches, 0.0, 0.0, 9);
        solve::essential_solver solver(set.bearings_1, set.bearings_2, set.matches, true);
        solver.find_via_ransac(c.iterations, false);
        EXPECT_EQ(solver.solution_found(), c.solution) << c.matches << " matches, " << c.iterations << " iterations";
    }
    // Two equal poses have no epipolar geometry.
    EXPECT_TRUE(solve::essential_solver::create_E_21(pano_view_1.rot_cw, pano_view_1.trans_cw, pano_view_1.rot_cw, pano_view_1.trans_cw)
                    .isZero(1e-15));
    // The essential matrix of two poses is the one of their relative motion.
    const Eigen::Matrix3d E = solve::essential_solver::create_E_21(pano_view_1.rot_cw, pano_view_1.trans_cw, pano_view_2.rot_cw,
                                                                   pano_view_2.trans_cw);
    const auto set = make_two_views(panorama(), room, -1, pano_view_1, pano_view_2, 20, 0.0, 0.0, 4);
    for (const auto& pw : set.points) {
        const Eigen::Vector3d b1 = (pano_view_1.rot_cw * pw + pano_view_1.trans_cw).normalized();
        const Eigen::Vector3d b2 = (pano_view_2.rot_cw * pw + pano_view_2.trans_cw).normalized();
        // This fixes the direction of the convention: view 2 bearings stand on the left and view 1
        // bearings on the right.
        EXPECT_NEAR(b2.dot(E * b1), 0.0, 1e-12);
    }
    // An outlier adds the complement of the threshold to the score.
    solve::essential_solver solver(set.bearings_1, set.bearings_2, set.matches, true);
    std::vector<bool> flags;
    float score = 0;
    // With the zero matrix all 20 matches count as outliers, so the score is 20 times
    // 0.00074791908, about 0.01496. Exact matches score 0, so a lower score is the better one.
    const unsigned int n = solver.check_inliers(Eigen::Matrix3d::Zero(), flags, score);
    EXPECT_EQ(n, 0u);
    EXPECT_NEAR(score, 20 * 0.00074791908f, 1e-7f);
}
