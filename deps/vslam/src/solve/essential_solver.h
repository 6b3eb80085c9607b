#pragma once

#include <random>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "util/eigen_alloc_vector.h"

namespace vslam {
namespace solve {

// Essential matrix E_21 of two views from matched unit bearings: RANSAC over the
// eight-point algorithm. Works for every camera model.
class essential_solver {
public:
    // Bearings and matches are held by reference and must outlive the solver.
    essential_solver(const eigen_alloc_vector<Eigen::Vector3d>& bearings_1,
                     const eigen_alloc_vector<Eigen::Vector3d>& bearings_2,
                     const std::vector<std::pair<int, int>>& matches_12, bool use_fixed_seed = false);
    virtual ~essential_solver() = default;

    void find_via_ransac(unsigned int max_num_iter, bool recompute = true);

    bool solution_found() const { return solution_is_valid_; }
    Eigen::Matrix3d get_best_E_21() const { return best_E_21_; }
    std::vector<bool> get_inlier_mask() const { return is_inlier_match_; }

    static Eigen::Matrix3d compute_E_21(const eigen_alloc_vector<Eigen::Vector3d>& bearings_1,
                                        const eigen_alloc_vector<Eigen::Vector3d>& bearings_2);
    // A match is an inlier when both bearings lie within about 2.2 degrees of their
    // epipolar planes; lower scores are better.
    unsigned int check_inliers(const Eigen::Matrix3d& E_21, std::vector<bool>& is_inlier_match, float& score);

    // Four candidates: rotations (R1, R1, R2, R2), translations (t, -t, t, -t).
    static bool decompose(const Eigen::Matrix3d& E_21, eigen_alloc_vector<Eigen::Matrix3d>& init_rots,
                          eigen_alloc_vector<Eigen::Vector3d>& init_transes);
    static Eigen::Matrix3d create_E_21(const Eigen::Matrix3d& rot_1w, const Eigen::Vector3d& trans_1w,
                                       const Eigen::Matrix3d& rot_2w, const Eigen::Vector3d& trans_2w);

private:
    const eigen_alloc_vector<Eigen::Vector3d>& bearings_1_;
    const eigen_alloc_vector<Eigen::Vector3d>& bearings_2_;
    const std::vector<std::pair<int, int>>& matches_12_;
    bool solution_is_valid_ = false;
    float best_score_ = 0.0f;
    Eigen::Matrix3d best_E_21_ = Eigen::Matrix3d::Zero();
    std::vector<bool> is_inlier_match_;
    std::mt19937 random_engine_;
};

} // namespace solve
} // namespace vslam
