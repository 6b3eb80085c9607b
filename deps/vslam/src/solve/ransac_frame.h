#pragma once

// The RANSAC loop the two-view solvers share: a fixed number of minimal samples of
// eight matches, no early stop; a hypothesis is taken when it has at least nine
// inliers and a score strictly below the best, so a tie keeps the earlier one.

#include <cstddef>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include "solve/normalize.h"
#include "util/random_array.h"

namespace vslam {
namespace solve {
namespace internal {

constexpr unsigned int min_set_size = 8;

// make(sample, model) forms the hypothesis of the drawn match indices and answers false
// to skip it; check(model, mask, score) counts its inliers. Returns whether any was taken.
template <typename Model, typename Make, typename Check>
bool run_ransac(std::size_t num_matches, unsigned int max_num_iter, std::mt19937& random_engine, Make make,
                Check check, Model& best_model, float& best_score, std::vector<bool>& best_inliers) {
    best_score = std::numeric_limits<float>::max();
    best_inliers.assign(num_matches, false);
    std::vector<bool> inliers(num_matches, false);
    Model model;
    for (unsigned int iter = 0; iter < max_num_iter; ++iter) {
        const auto sample = util::create_random_array<unsigned int>(
            min_set_size, 0u, static_cast<unsigned int>(num_matches - 1), random_engine);
        if (!make(sample, model)) {
            continue;
        }
        float score = 0.0f;
        const unsigned int num_inliers = check(model, inliers, score);
        if (num_inliers > min_set_size && score < best_score) {
            best_score = score;
            best_model = model;
            best_inliers = inliers;
        }
    }
    return best_score < std::numeric_limits<float>::max();
}

// Indices of the flagged matches, in match order.
inline std::vector<unsigned int> flagged(const std::vector<bool>& inliers) {
    std::vector<unsigned int> indices;
    for (std::size_t i = 0; i < inliers.size(); ++i) {
        if (inliers[i]) {
            indices.push_back(static_cast<unsigned int>(i));
        }
    }
    return indices;
}

// The singular vector of A's smallest singular value, reshaped row by row (A has 9 columns).
Eigen::Matrix3d null_matrix(const Eigen::MatrixXd& a);
// The same made rank 2 by zeroing its smallest singular value.
Eigen::Matrix3d rank2_null_matrix(const Eigen::MatrixXd& a);

// The points of view 1 and view 2 of the indexed matches, in index order.
void gather_points(const std::vector<unsigned int>& indices, const std::vector<std::pair<int, int>>& matches_12,
                   const std::vector<cv::Point2f>& pts_1, const std::vector<cv::Point2f>& pts_2,
                   std::vector<cv::Point2f>& set_1, std::vector<cv::Point2f>& set_2);

// The RANSAC of the keypoint solvers: both views normalised (T1, T2), every hypothesis
// left * estimate(normalised sample) * T1, where left_of(T2, left) gives the left factor
// and answers false when there is none. False, with nothing drawn, when the keypoints
// cannot be normalised or there are fewer than eight matches.
template <typename LeftOf, typename Estimate, typename Check>
bool run_keypoint_ransac(const std::vector<cv::KeyPoint>& keypts_1, const std::vector<cv::KeyPoint>& keypts_2,
                         const std::vector<std::pair<int, int>>& matches_12, unsigned int max_num_iter,
                         bool recompute, std::mt19937& random_engine, LeftOf left_of, Estimate estimate,
                         Check check, Eigen::Matrix3d& best_model, float& best_score,
                         std::vector<bool>& best_inliers) {
    std::vector<cv::Point2f> pts_1;
    std::vector<cv::Point2f> pts_2;
    Eigen::Matrix3d transform_1;
    Eigen::Matrix3d transform_2;
    Eigen::Matrix3d left;
    if (!normalize(keypts_1, pts_1, transform_1) || !normalize(keypts_2, pts_2, transform_2)
        || !left_of(transform_2, left) || matches_12.size() < min_set_size) {
        return false;
    }
    std::vector<cv::Point2f> set_1;
    std::vector<cv::Point2f> set_2;
    auto hypothesis = [&](const std::vector<unsigned int>& indices) {
        gather_points(indices, matches_12, pts_1, pts_2, set_1, set_2);
        return Eigen::Matrix3d(left * estimate(set_1, set_2) * transform_1);
    };
    const bool found = run_ransac(
        matches_12.size(), max_num_iter, random_engine,
        [&](const std::vector<unsigned int>& sample, Eigen::Matrix3d& model) {
            model = hypothesis(sample);
            return true;
        },
        check, best_model, best_score, best_inliers);
    if (recompute && found) {
        best_model = hypothesis(flagged(best_inliers));
        check(best_model, best_inliers, best_score);
    }
    return found;
}

} // namespace internal
} // namespace solve
} // namespace vslam
