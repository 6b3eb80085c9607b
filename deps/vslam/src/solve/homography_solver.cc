/*
 * Estimates the homography between two views from matched keypoints and splits it into candidate
 * motions with plane normals. find_via_ransac combines the shared keypoint RANSAC with the linear
 * fit compute_H_21 and the two-way transfer test of check_inliers. invert serves three places:
 * undoing the normalisation, mapping points back from view 2, and removing the second camera
 * matrix in decompose. A matrix it refuses leads to a failed step or to outliers, not to an
 * exception.
 */
#include "solve/homography_solver.h"

#include <algorithm>
#include <cmath>

#include <Eigen/LU>
#include <Eigen/SVD>

#include "solve/ransac_frame.h"
#include "util/random_array.h"

namespace vslam {
namespace solve {

namespace {

// The general inverse, refused when the determinant is zero or not finite.
bool invert(const Eigen::Matrix3d& m, Eigen::Matrix3d& inverse) {
    const double det = m.determinant();
    if (det == 0.0 || !std::isfinite(det)) {
        return false;
    }
    inverse = m.inverse();
    // A tiny but nonzero determinant can still overflow the inverse. In that case inverse has
    // already been written, so callers must use it only when the result is true.
    return inverse.allFinite();
}

} // namespace

homography_solver::homography_solver(const std::vector<cv::KeyPoint>& undist_keypts_1,
                                     const std::vector<cv::KeyPoint>& undist_keypts_2,
                                     const std::vector<std::pair<int, int>>& matches_12, float sigma,
                                     bool use_fixed_seed)
    : undist_keypts_1_(undist_keypts_1), undist_keypts_2_(undist_keypts_2), matches_12_(matches_12),
      sigma_(sigma), random_engine_(util::create_random_engine(use_fixed_seed)) {}

// Normalised points obey T2 x2 ~ Hn T1 x1, so H = T2^-1 Hn T1. The left factor is thus an inverse,
// unlike the transpose a fundamental matrix takes.
void homography_solver::find_via_ransac(unsigned int max_num_iter, bool recompute) {
    // Keypoints that cannot be normalised (all on one line) leave no solution.
    solution_is_valid_ = internal::run_keypoint_ransac(
        undist_keypts_1_, undist_keypts_2_, matches_12_, max_num_iter, recompute, random_engine_,
        [](const Eigen::Matrix3d& transform_2, Eigen::Matrix3d& left) { return invert(transform_2, left); },
        compute_H_21,
        [this](const Eigen::Matrix3d& model, std::vector<bool>& inliers, float& score) {
            return check_inliers(model, inliers, score);
        },
        best_H_21_, best_score_, is_inlier_match_);
}

Eigen::Matrix3d homography_solver::compute_H_21(const std::vector<cv::Point2f>& keypts_1,
                                                const std::vector<cv::Point2f>& keypts_2) {
    const auto n = keypts_1.size();
    Eigen::MatrixXd a(2 * n, 9);
    for (std::size_t i = 0; i < n; ++i) {
        const double x1 = keypts_1[i].x;
        const double y1 = keypts_1[i].y;
        const double x2 = keypts_2.at(i).x;
        const double y2 = keypts_2.at(i).y;
        // Two rows per match come from x2 x (H x1) = 0; the third would depend on them. Points
        // (1,2) and (3,4) give 0, 0, 0, -1, -2, -1, 4, 8, 4 and 1, 2, 1, 0, 0, 0, -3, -6, -3. Four
        // matches thus give eight equations for nine entries known up to scale.
        a.row(2 * i) << 0.0, 0.0, 0.0, -x1, -y1, -1.0, y2 * x1, y2 * y1, y2;
        a.row(2 * i + 1) << x1, y1, 1.0, 0.0, 0.0, 0.0, -x2 * x1, -x2 * y1, -x2;
    }
    return internal::null_matrix(a);
}

unsigned int homography_solver::check_inliers(const Eigen::Matrix3d& H_21, std::vector<bool>& is_inlier_match,
                                              float& score) {
    const auto num_matches = matches_12_.size();
    is_inlier_match.assign(num_matches, false);
    const float threshold = sigma_ * sigma_ * 5.991f;
    score = 0.0f;
    unsigned int num_inliers = 0;
    Eigen::Matrix3d H_12;
    const bool invertible = invert(H_21, H_12);
    for (std::size_t i = 0; i < num_matches; ++i) {
        // Without an inverse the backward error does not exist, so each match is an outlier at
        // full cost. With sigma 1 and 100 matches the score is about 599.1 with no inliers.
        if (!invertible) {
            score += threshold;
            continue;
        }
        const auto& match = matches_12_.at(i);
        const auto& p1 = undist_keypts_1_.at(match.first).pt;
        const auto& p2 = undist_keypts_2_.at(match.second).pt;
        // Each point is carried into the other view and divided by its third coordinate, which
        // gives a squared pixel error in each image.
        const Eigen::Vector3d p = H_21 * Eigen::Vector3d(p1.x, p1.y, 1.0);
        const Eigen::Vector3d q = H_12 * Eigen::Vector3d(p2.x, p2.y, 1.0);
        const double dx2 = p2.x - p(0) / p(2);
        const double dy2 = p2.y - p(1) / p(2);
        const double dx1 = p1.x - q(0) / q(2);
        const double dy1 = p1.y - q(1) / q(2);
        const auto err_2 = static_cast<float>(dx2 * dx2 + dy2 * dy2);
        const auto err_1 = static_cast<float>(dx1 * dx1 + dy1 * dy1);
        // Both must pass, so a NaN error is an outlier.
        if (err_1 < threshold && err_2 < threshold) {
            is_inlier_match[i] = true;
            ++num_inliers;
            score += std::max(err_1, err_2);
        }
        else {
            score += threshold;
        }
    }
    return num_inliers;
}

// Appends eight candidates on success and nothing on failure. The homography is moved to camera
// coordinates, its SVD reduces the problem to a diagonal matrix, and the closed-form solutions of
// that are rotated back by U and V. Entries already in the lists stay, so a caller who wants only
// these eight passes empty lists.
bool homography_solver::decompose(const Eigen::Matrix3d& H_21, const Eigen::Matrix3d& cam_matrix_1,
                                  const Eigen::Matrix3d& cam_matrix_2, eigen_alloc_vector<Eigen::Matrix3d>& init_rots,
                                  eigen_alloc_vector<Eigen::Vector3d>& init_transes,
                                  eigen_alloc_vector<Eigen::Vector3d>& init_normals) {
    Eigen::Matrix3d cam_matrix_2_inv;
    if (!invert(cam_matrix_2, cam_matrix_2_inv)) {
        return false;
    }
    const Eigen::Matrix3d a = cam_matrix_2_inv * H_21 * cam_matrix_1;
    if (!a.allFinite()) {
        return false;
    }
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Matrix3d& u = svd.matrixU();
    const Eigen::Matrix3d& v = svd.matrixV();
    const auto d1 = static_cast<float>(svd.singularValues()(0));
    const auto d2 = static_cast<float>(svd.singularValues()(1));
    const auto d3 = static_cast<float>(svd.singularValues()(2));
    // Written so that a zero d2 or d3 (a NaN or infinite ratio) is degenerate too.
    if (!(d1 / d2 >= 1.0001f) || !(d2 / d3 >= 1.0001f)) {
        return false;
    }
    // This is +1 or -1. Both forms of rp have determinant 1, so the factor s makes s U rp V^T a
    // proper rotation even when U or V is a reflection.
    const auto s = static_cast<float>(u.determinant() * v.determinant());

    const float d1_sq = d1 * d1;
    const float d2_sq = d2 * d2;
    const float d3_sq = d3 * d3;
    // a1 and a3 are the x and z parts of a unit normal. For singular values 3, 2, 1 they are
    // sqrt(5/8) = 0.791 and sqrt(3/8) = 0.612, whose squares add up to 1.
    const float a1 = std::sqrt((d1_sq - d2_sq) / (d1_sq - d3_sq));
    const float a3 = std::sqrt((d2_sq - d3_sq) / (d1_sq - d3_sq));
    const float alpha[4] = {a1, a1, -a1, -a1};
    const float gamma[4] = {a3, -a3, a3, -a3};
    // Each entry is the sign of alpha[i] * gamma[i], so the angle's sign follows the chosen
    // normal. The three arrays must keep the same order.
    const float signs[4] = {1.0f, -1.0f, -1.0f, 1.0f};
    const float root = std::sqrt((d1_sq - d2_sq) * (d2_sq - d3_sq));

    init_rots.reserve(init_rots.size() + 8);
    init_transes.reserve(init_transes.size() + 8);
    init_normals.reserve(init_normals.size() + 8);
    auto add = [&](const Eigen::Matrix3d& rp, const Eigen::Vector3d& trans_p, const Eigen::Vector3d& normal_p) {
        init_rots.emplace_back(s * u * rp * v.transpose());
        // Only the direction is kept, because the distance to the plane, and with it the scale, is
        // unknown.
        init_transes.emplace_back((u * trans_p).normalized());
        Eigen::Vector3d normal = v * normal_p;
        if (normal(2) < 0) {
            normal = -normal;
        }
        init_normals.push_back(normal);
    };

    // d' = d2 > 0
    const float s_theta = root / ((d1 + d3) * d2);
    // For singular values 3, 2, 1 the cosine is 7/8 = 0.875 and the sine sqrt(15)/8 = 0.484, so rp
    // is a rotation about the y axis.
    const float c_theta = (d2_sq + d1 * d3) / ((d1 + d3) * d2);
    for (int i = 0; i < 4; ++i) {
        const float st = signs[i] * s_theta;
        Eigen::Matrix3d rp;
        rp << c_theta, 0, -st, 0, 1, 0, st, 0, c_theta;
        add(rp, Eigen::Vector3d(alpha[i], 0, -gamma[i]) * static_cast<double>(d1 - d3),
            Eigen::Vector3d(alpha[i], 0, gamma[i]));
    }
    // d' = -d2 < 0
    const float s_phi = root / ((d1 - d3) * d2);
    // For singular values 3, 2, 1 the cosine is -1/4 and the sine sqrt(15)/4 = 0.968. The -1 in
    // the middle of rp, together with -c_phi, keeps the determinant at +1.
    const float c_phi = (d1 * d3 - d2_sq) / ((d1 - d3) * d2);
    for (int i = 0; i < 4; ++i) {
        const float sp = signs[i] * s_phi;
        Eigen::Matrix3d rp;
        rp << c_phi, 0, sp, 0, -1, 0, sp, 0, -c_phi;
        add(rp, Eigen::Vector3d(alpha[i], 0, gamma[i]) * static_cast<double>(d1 + d3),
            Eigen::Vector3d(alpha[i], 0, gamma[i]));
    }
    return true;
}

} // namespace solve
} // namespace vslam
