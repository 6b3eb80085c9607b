#pragma once

#include <random>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include "util/eigen_alloc_vector.h"

namespace vslam {
namespace solve {

// Camera pose (world to camera) from bearing-to-world-point matches with outliers:
// RANSAC over EPnP on samples of four, with an angular inlier test that widens with
// the keypoint's pyramid scale.
class pnp_solver {
public:
    pnp_solver(const eigen_alloc_vector<Eigen::Vector3d>& bearings, const std::vector<cv::KeyPoint>& keypts,
               const eigen_alloc_vector<Eigen::Vector3d>& world_points, const std::vector<float>& scale_factors,
               unsigned int min_inliers = 10, bool use_fixed_seed = false, unsigned int num_gn_iterations = 5);
    virtual ~pnp_solver();

    void find_via_ransac(unsigned int max_num_iter, bool recompute = true);

    bool solution_found() const { return has_solution_; }
    Eigen::Matrix3d get_solved_rot_cw() const { return solved_rot_cw_; }
    Eigen::Vector3d get_solved_trans_cw() const { return solved_trans_cw_; }
    std::vector<bool> get_inlier_mask() const { return inlier_mask_; }

    // An inlier's bearing is closer to its projected point than its threshold; the
    // residual adds 1 - cos for inliers and the threshold's complement for outliers.
    unsigned int check_inliers(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                               std::vector<bool>& inlier_mask, double& residual) const;

    // EPnP: the pose of the three beta approximations with the lowest mean angular
    // error, which is returned. With fewer than four correspondences, or when no
    // candidate is finite, the pose is not written and the largest double is returned.
    static double compute_pose(const eigen_alloc_vector<Eigen::Vector3d>& bearings,
                               const eigen_alloc_vector<Eigen::Vector3d>& world_points, Eigen::Matrix3d& rot_cw,
                               Eigen::Vector3d& trans_cw, unsigned int num_gn_iterations);

    using vector4d_list = eigen_alloc_vector<Eigen::Vector4d>;
    using vector3d_list = eigen_alloc_vector<Eigen::Vector3d>;
    using matrix_6x10 = Eigen::Matrix<double, 6, 10>;
    using vector_6 = Eigen::Matrix<double, 6, 1>;

    static vector3d_list choose_control_points(const vector3d_list& world_points);
    static vector4d_list compute_barycentric_coordinates(const vector3d_list& control_points,
                                                         const vector3d_list& world_points);
    static Eigen::MatrixXd compute_M(const vector3d_list& bearings, const vector4d_list& alphas);
    static matrix_6x10 compute_L_6x10(const Eigen::MatrixXd& U);
    static Eigen::Vector4d find_initial_betas_2(const matrix_6x10& L_6x10, const vector_6& rho);
    static Eigen::Vector4d find_initial_betas_3(const matrix_6x10& L_6x10, const vector_6& rho);
    static Eigen::Vector4d find_initial_betas_4(const matrix_6x10& L_6x10, const vector_6& rho);
    static vector3d_list compute_ccs(const Eigen::Vector4d& betas, const Eigen::MatrixXd& U);
    static vector3d_list compute_pcs(const vector4d_list& alphas, const vector3d_list& ccs,
                                     bool first_bearing_in_front);
    static void estimate_R_and_t(const vector3d_list& world_points, const vector3d_list& pcs, Eigen::Matrix3d& rot,
                                 Eigen::Vector3d& trans);

private:
    const unsigned int num_correspondences_;
    const vector3d_list bearings_;
    const vector3d_list world_points_;
    std::vector<float> cos_thresholds_;
    const unsigned int min_inliers_;
    bool has_solution_ = false;
    Eigen::Matrix3d solved_rot_cw_ = Eigen::Matrix3d::Identity();
    Eigen::Vector3d solved_trans_cw_ = Eigen::Vector3d::Zero();
    std::vector<bool> inlier_mask_;
    std::mt19937 engine_;
    const unsigned int num_gn_iterations_;
};

} // namespace solve
} // namespace vslam
