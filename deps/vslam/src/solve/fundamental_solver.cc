/*
 * Estimates the fundamental matrix between two views from matched keypoints. find_via_ransac hands
 * the shared keypoint RANSAC three pieces: the factor that undoes the normalisation of view 2, the
 * linear fit compute_F_21 and the scoring check_inliers. Scoring runs on the original pixel
 * coordinates, so sigma is in pixels. decompose turns the matrix into an essential one and leaves
 * the split into motions to essential_solver.
 */
#include "solve/fundamental_solver.h"

#include "solve/essential_solver.h"
#include "solve/ransac_frame.h"
#include "util/random_array.h"

namespace vslam {
namespace solve {

fundamental_solver::fundamental_solver(const std::vector<cv::KeyPoint>& undist_keypts_1,
                                       const std::vector<cv::KeyPoint>& undist_keypts_2,
                                       const std::vector<std::pair<int, int>>& matches_12, float sigma,
                                       bool use_fixed_seed)
    : undist_keypts_1_(undist_keypts_1), undist_keypts_2_(undist_keypts_2), matches_12_(matches_12),
      sigma_(sigma), random_engine_(util::create_random_engine(use_fixed_seed)) {}

void fundamental_solver::find_via_ransac(unsigned int max_num_iter, bool recompute) {
    // Keypoints that cannot be normalised (all on one line) leave no solution.
    solution_is_valid_ = internal::run_keypoint_ransac(
        undist_keypts_1_, undist_keypts_2_, matches_12_, max_num_iter, recompute, random_engine_,
        [](const Eigen::Matrix3d& transform_2, Eigen::Matrix3d& left) {
            // With normalised points T1 x1 and T2 x2, the constraint x2^T T2^T Fn T1 x1 = 0 gives
            // F = T2^T Fn T1, so the left factor is a transpose, not an inverse.
            left = transform_2.transpose();
            return true;
        },
        compute_F_21,
        [this](const Eigen::Matrix3d& model, std::vector<bool>& inliers, float& score) {
            return check_inliers(model, inliers, score);
        },
        best_F_21_, best_score_, is_inlier_match_);
}

Eigen::Matrix3d fundamental_solver::compute_F_21(const std::vector<cv::Point2f>& keypts_1,
                                                 const std::vector<cv::Point2f>& keypts_2) {
    const auto n = keypts_1.size();
    Eigen::MatrixXd a(n, 9);
    for (std::size_t i = 0; i < n; ++i) {
        const double x1 = keypts_1[i].x;
        const double y1 = keypts_1[i].y;
        const double x2 = keypts_2.at(i).x;
        const double y2 = keypts_2.at(i).y;
        // One row of x2^T F x1 = 0 with F read row by row. Points (2,3) and (4,5) give 8, 12, 4,
        // 10, 15, 5, 2, 3, 1.
        a.row(i) << x2 * x1, x2 * y1, x2, y2 * x1, y2 * y1, y2, x1, y1, 1.0;
    }
    return internal::rank2_null_matrix(a);
}

unsigned int fundamental_solver::check_inliers(const Eigen::Matrix3d& F_21, std::vector<bool>& is_inlier_match,
                                               float& score) {
    const auto num_matches = matches_12_.size();
    is_inlier_match.resize(num_matches);
    score = 0.0f;
    unsigned int num_inliers = 0;
    const float threshold = sigma_ * sigma_ * 5.991f;
    for (std::size_t i = 0; i < num_matches; ++i) {
        const auto& match = matches_12_.at(i);
        const auto& p1 = undist_keypts_1_.at(match.first).pt;
        const auto& p2 = undist_keypts_2_.at(match.second).pt;
        const Eigen::Vector3d x1(p1.x, p1.y, 1.0);
        const Eigen::Vector3d x2(p2.x, p2.y, 1.0);
        const double r = x2.dot(F_21 * x1);
        const Eigen::Vector3d l2 = F_21 * x1;
        const Eigen::Vector3d l1 = F_21.transpose() * x2;
        // The squared residual is divided by the squared gradient, which makes it a squared pixel
        // distance. If F maps (x,y,1) to (0,-1,y), points (10,20) and (30,22) give r = -2 and a
        // denominator of 2, so dist is 2, an inlier for sigma 1.
        const double dist = r * r / (l2(0) * l2(0) + l2(1) * l2(1) + l1(0) * l1(0) + l1(1) * l1(1));
        // Written so that a NaN distance is an outlier.
        if (dist < threshold) {
            is_inlier_match[i] = true;
            ++num_inliers;
            score += static_cast<float>(dist);
        }
        else {
            is_inlier_match[i] = false;
            score += threshold;
        }
    }
    return num_inliers;
}

bool fundamental_solver::decompose(const Eigen::Matrix3d& F_21, const Eigen::Matrix3d& cam_matrix_1,
                                   const Eigen::Matrix3d& cam_matrix_2, eigen_alloc_vector<Eigen::Matrix3d>& init_rots,
                                   eigen_alloc_vector<Eigen::Vector3d>& init_transes) {
    // Pixels are K times camera coordinates, so x2^T F x1 becomes c2^T (K2^T F K1) c1. The camera
    // matrices must therefore belong to the same undistorted pixels F was fitted to.
    const Eigen::Matrix3d E_21 = cam_matrix_2.transpose() * F_21 * cam_matrix_1;
    return essential_solver::decompose(E_21, init_rots, init_transes);
}

} // namespace solve
} // namespace vslam
