#include <gtest/gtest.h>

#include "solve/essential_solver.h"
#include "solve/fundamental_solver.h"
#include "solve/homography_solver.h"
#include "solve/normalize.h"
#include "two_view_world.h"
#include "util/converter.h"

using namespace vslam;
using namespace vslam_test;

namespace {

// Two views of the front wall (plane 0, z = 3) from 3.5 m and 3.2 m, moved sideways and turned.
const view_pose wall_view_1 = view_at(Eigen::Vector3d(-0.3, 0.1, -0.5), 0.05, 0.02);
const view_pose wall_view_2 = view_at(Eigen::Vector3d(0.3, -0.05, -0.2), -0.1, -0.03);

Eigen::Matrix3d true_F(const two_view_set& set) {
    const Eigen::Matrix3d K_inv = plain_pinhole().camera_matrix_.inverse();
    return K_inv.transpose() * util::converter::to_skew_symmetric_mat(set.trans_21) * set.rot_21 * K_inv;
}

// H = K (R + t n^T / d) K^-1 of the front wall, whose camera-1 plane is n^T X = d.
Eigen::Matrix3d true_H(const two_view_set& set, Eigen::Vector3d& normal_1) {
    const Eigen::Matrix3d& K = plain_pinhole().camera_matrix_;
    normal_1 = wall_view_1.rot_cw * Eigen::Vector3d::UnitZ();
    const double d = normal_1.dot(wall_view_1.rot_cw * Eigen::Vector3d(0, 0, 3) + wall_view_1.trans_cw);
    return K * (set.rot_21 + set.trans_21 * normal_1.transpose() / d) * K.inverse();
}

} // namespace

TEST(PlanarSolvers, Normalize) {
    const std::vector<cv::KeyPoint> square = {cv::KeyPoint(0, 0, 1), cv::KeyPoint(2, 0, 1), cv::KeyPoint(0, 2, 1),
                                              cv::KeyPoint(2, 2, 1)};
    std::vector<cv::Point2f> pts;
    Eigen::Matrix3d transform;
    ASSERT_TRUE(solve::normalize(square, pts, transform));
    EXPECT_EQ(pts, (std::vector<cv::Point2f>{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}));
    Eigen::Matrix3d expected;
    expected << 1, 0, -1, 0, 1, -1, 0, 0, 1;
    EXPECT_EQ(transform, expected);

    // No keypoints, or all on one line: no finite normalisation, outputs untouched.
    const std::vector<cv::KeyPoint> line = {cv::KeyPoint(3, 1, 1), cv::KeyPoint(3, 5, 1), cv::KeyPoint(3, 9, 1)};
    for (const auto& keypts : {line, std::vector<cv::KeyPoint>{}}) {
        std::vector<cv::Point2f> out = {{7, 7}};
        Eigen::Matrix3d t = Eigen::Matrix3d::Constant(7);
        EXPECT_FALSE(solve::normalize(keypts, out, t));
        EXPECT_EQ(out.size(), 1u);
        EXPECT_EQ(t(0, 0), 7);
    }
    // Such keypoints leave both solvers without a solution instead of dividing by zero.
    std::vector<cv::KeyPoint> column;
    std::vector<std::pair<int, int>> matches;
    for (int i = 0; i < 20; ++i) {
        column.emplace_back(100.0f, 10.0f * i, 1.0f);
        matches.emplace_back(i, i);
    }
    solve::fundamental_solver f(column, column, matches, 1.0f, true);
    f.find_via_ransac(20, false);
    EXPECT_FALSE(f.solution_found());
    solve::homography_solver h(column, column, matches, 1.0f, true);
    h.find_via_ransac(20, false);
    EXPECT_FALSE(h.solution_found());
}

TEST(PlanarSolvers, ScoresSumCappedCosts) {
    const auto room = make_room(11);
    const auto set = make_two_views(plain_pinhole(), room, 0, wall_view_1, wall_view_2, 60, 0.0, 0.0, 21);
    Eigen::Vector3d normal;
    const Eigen::Matrix3d H = true_H(set, normal);
    const Eigen::Matrix3d F = true_F(set);
    std::vector<bool> flags;
    float score = -1;

    // Exact matches cost (almost) nothing under both models.
    solve::fundamental_solver f(set.keypts_1, set.keypts_2, set.matches, 1.0f, true);
    EXPECT_EQ(f.check_inliers(F, flags, score), 60u);
    EXPECT_LT(score, 1e-6f * 60);
    solve::homography_solver h(set.keypts_1, set.keypts_2, set.matches, 1.0f, true);
    EXPECT_EQ(h.check_inliers(H, flags, score), 60u);
    EXPECT_LT(score, 1e-3f * 60);

    // Moved 40 px across the (nearly horizontal) epipolar lines, every match is an outlier
    // and adds exactly the threshold 5.991 sigma^2; doubling sigma quadruples it.
    auto moved = set.keypts_2;
    for (auto& k : moved) {
        k.pt.y += 40.0f;
    }
    for (const float sigma : {1.0f, 2.0f}) {
        const float threshold = sigma * sigma * 5.991f;
        solve::fundamental_solver fo(set.keypts_1, moved, set.matches, sigma, true);
        EXPECT_EQ(fo.check_inliers(F, flags, score), 0u);
        EXPECT_FLOAT_EQ(score, 60 * threshold);
        solve::homography_solver ho(set.keypts_1, moved, set.matches, sigma, true);
        EXPECT_EQ(ho.check_inliers(H, flags, score), 0u);
        EXPECT_FLOAT_EQ(score, 60 * threshold);
    }
    // A homography that cannot be inverted scores every match as an outlier, never NaN.
    EXPECT_EQ(h.check_inliers(Eigen::Matrix3d::Zero(), flags, score), 0u);
    EXPECT_FLOAT_EQ(score, 60 * 5.991f);
}

TEST(PlanarSolvers, PlaneAgainstGeneralScene) {
    const auto room = make_room(11);
    struct Case {
        const char* what;
        int plane;
    };
    float ratios[2] = {0, 0};
    const Case cases[] = {{"front wall", 0}, {"whole room", -1}};
    for (int c = 0; c < 2; ++c) {
        const auto set = make_two_views(plain_pinhole(), room, cases[c].plane, wall_view_1, wall_view_2, 200, 0.5, 0.2, 31 + c);
        solve::fundamental_solver f(set.keypts_1, set.keypts_2, set.matches, 1.0f, true);
        solve::homography_solver h(set.keypts_1, set.keypts_2, set.matches, 1.0f, true);
        f.find_via_ransac(200, false);
        h.find_via_ransac(200, false);
        ASSERT_TRUE(f.solution_found()) << cases[c].what;
        ratios[c] = h.solution_found() ? h.get_best_score() / (h.get_best_score() + f.get_best_score()) : 1.0f;
        RecordProperty(std::string("ratio_") + (c == 0 ? "plane" : "room"), std::to_string(ratios[c]));
        if (c == 0) {
            ASSERT_TRUE(h.solution_found());
            EXPECT_GE(inlier_quality(h.get_inlier_mask(), set.is_outlier).recall, 0.95);
        }
        EXPECT_GE(inlier_quality(f.get_inlier_mask(), set.is_outlier).recall, 0.9) << cases[c].what;
    }
    // The room prefers the fundamental matrix by far. A plane moves the share towards the
    // homography, but the Sampson cost of F, a one-dimensional distance, stays below the
    // two-sided transfer error of H: every F of eight coplanar matches fits the whole plane.
    EXPECT_GT(ratios[1], 0.7f);
    EXPECT_LT(ratios[0], ratios[1] - 0.1f);
}

TEST(PlanarSolvers, Decompositions) {
    const Eigen::Matrix3d& K = plain_pinhole().camera_matrix_;
    eigen_alloc_vector<Eigen::Matrix3d> rots;
    eigen_alloc_vector<Eigen::Vector3d> transes;
    eigen_alloc_vector<Eigen::Vector3d> normals;
    // A pure rotation has three equal singular values.
    const Eigen::Matrix3d rotation = Eigen::AngleAxisd(0.2, Eigen::Vector3d(0.3, 1, 0).normalized()).toRotationMatrix();
    EXPECT_FALSE(solve::homography_solver::decompose(K * rotation * K.inverse(), K, K, rots, transes, normals));
    EXPECT_FALSE(solve::homography_solver::decompose(Eigen::Matrix3d::Identity(), K, Eigen::Matrix3d::Zero(), rots,
                                                     transes, normals));
    EXPECT_TRUE(rots.empty() && transes.empty() && normals.empty());

    const auto room = make_room(11);
    const auto set = make_two_views(plain_pinhole(), room, 0, wall_view_1, wall_view_2, 20, 0.0, 0.0, 41);
    Eigen::Vector3d normal;
    const Eigen::Matrix3d H = true_H(set, normal);
    ASSERT_TRUE(solve::homography_solver::decompose(H, K, K, rots, transes, normals));
    ASSERT_EQ(rots.size(), 8u);
    bool found = false;
    for (std::size_t c = 0; c < 8; ++c) {
        EXPECT_NEAR(rots[c].determinant(), 1.0, 1e-5);
        EXPECT_NEAR(transes[c].norm(), 1.0, 1e-9);
        EXPECT_GE(normals[c](2), 0.0);
        if (rotation_error_deg(rots[c], set.rot_21) < 1e-3 && transes[c].dot(set.trans_21.normalized()) > 0.9999
            && std::abs(normals[c].dot(normal)) > 0.9999) {
            found = true;
        }
    }
    EXPECT_TRUE(found);

    // With identity camera matrices F decomposes as the essential matrix it is.
    const Eigen::Matrix3d F = true_F(set);
    eigen_alloc_vector<Eigen::Matrix3d> f_rots;
    eigen_alloc_vector<Eigen::Vector3d> f_transes;
    eigen_alloc_vector<Eigen::Matrix3d> e_rots;
    eigen_alloc_vector<Eigen::Vector3d> e_transes;
    solve::fundamental_solver::decompose(F, Eigen::Matrix3d::Identity(), Eigen::Matrix3d::Identity(), f_rots,
                                         f_transes);
    solve::essential_solver::decompose(F, e_rots, e_transes);
    ASSERT_EQ(f_rots.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(f_rots[c], e_rots[c]);
        EXPECT_EQ(f_transes[c], e_transes[c]);
    }
}

TEST(PlanarSolvers, MinimalCounts) {
    const auto room = make_room(11);
    struct Case {
        int matches;
        unsigned int iterations;
        bool solution;
    };
    const Case cases[] = {{8, 50, false}, {9, 50, true}, {40, 0, false}};
    for (const auto& c : cases) {
        const auto set = make_two_views(plain_pinhole(), room, -1, wall_view_1, wall_view_2, c.matches, 0.0, 0.0, 51);
        solve::fundamental_solver f(set.keypts_1, set.keypts_2, set.matches, 1.0f, true);
        f.find_via_ransac(c.iterations, false);
        EXPECT_EQ(f.solution_found(), c.solution) << "F, " << c.matches << " matches";
        const auto plane = make_two_views(plain_pinhole(), room, 0, wall_view_1, wall_view_2, c.matches, 0.0, 0.0, 52);
        solve::homography_solver h(plane.keypts_1, plane.keypts_2, plane.matches, 1.0f, true);
        h.find_via_ransac(c.iterations, true);
        EXPECT_EQ(h.solution_found(), c.solution) << "H, " << c.matches << " matches";
    }
}
