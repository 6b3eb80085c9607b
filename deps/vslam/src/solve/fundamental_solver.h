#pragma once

#include <random>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include "util/eigen_alloc_vector.h"

namespace vslam {
namespace solve {

// Fundamental matrix F_21 of two perspective views from matched undistorted keypoints:
// RANSAC over the normalised eight-point algorithm, scored by the Sampson distance.
class fundamental_solver {
public:
    // The keypoints are copied; the matches are held by reference.
    fundamental_solver(const std::vector<cv::KeyPoint>& undist_keypts_1,
                       const std::vector<cv::KeyPoint>& undist_keypts_2,
                       const std::vector<std::pair<int, int>>& matches_12, float sigma,
                       bool use_fixed_seed = false);
    virtual ~fundamental_solver() = default;

    void find_via_ransac(unsigned int max_num_iter, bool recompute = true);

    bool solution_found() const { return solution_is_valid_; }
    Eigen::Matrix3d get_best_F_21() const { return best_F_21_; }
    std::vector<bool> get_inlier_mask() const { return is_inlier_match_; }
    float get_best_score() const { return best_score_; }

    static Eigen::Matrix3d compute_F_21(const std::vector<cv::Point2f>& keypts_1,
                                        const std::vector<cv::Point2f>& keypts_2);
    // Inliers have a Sampson distance below 5.991 sigma^2; outliers add that threshold.
    unsigned int check_inliers(const Eigen::Matrix3d& F_21, std::vector<bool>& is_inlier_match, float& score);

    // E_21 = K2^T F_21 K1, then the four candidates of the essential decomposition.
    static bool decompose(const Eigen::Matrix3d& F_21, const Eigen::Matrix3d& cam_matrix_1,
                          const Eigen::Matrix3d& cam_matrix_2, eigen_alloc_vector<Eigen::Matrix3d>& init_rots,
                          eigen_alloc_vector<Eigen::Vector3d>& init_transes);

private:
    const std::vector<cv::KeyPoint> undist_keypts_1_;
    const std::vector<cv::KeyPoint> undist_keypts_2_;
    const std::vector<std::pair<int, int>>& matches_12_;
    const float sigma_;
    bool solution_is_valid_ = false;
    float best_score_ = 0.0f;
    Eigen::Matrix3d best_F_21_ = Eigen::Matrix3d::Zero();
    std::vector<bool> is_inlier_match_;
    std::mt19937 random_engine_;
};

} // namespace solve
} // namespace vslam
