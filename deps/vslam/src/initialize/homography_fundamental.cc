#include "initialize/homography_fundamental.h"

#include <stdexcept>
#include <thread>

#include <spdlog/spdlog.h>

#include "camera/fisheye.h"
#include "camera/radial_division.h"
#include "camera/rectilinear.h"
#include "data/frame.h"
#include "solve/fundamental_solver.h"
#include "solve/homography_solver.h"

namespace vslam {
namespace initialize {

Eigen::Matrix3d perspective::get_camera_matrix(const camera::base* camera) {
    if (const auto* c = dynamic_cast<const camera::perspective*>(camera)) {
        return c->camera_matrix_;
    }
    if (const auto* c = dynamic_cast<const camera::fisheye*>(camera)) {
        return c->camera_matrix_;
    }
    if (const auto* c = dynamic_cast<const camera::radial_division*>(camera)) {
        return c->camera_matrix_;
    }
    throw std::runtime_error("Cannot get a camera matrix from the camera model");
}

perspective::perspective(const data::frame& ref_frm, unsigned int num_ransac_iters, unsigned int min_num_triangulated,
                         unsigned int min_num_valid_pts, float parallax_deg_thr, float reproj_err_thr,
                         bool use_fixed_seed)
    : base(ref_frm, num_ransac_iters, min_num_triangulated, min_num_valid_pts, parallax_deg_thr, reproj_err_thr),
      ref_cam_matrix_(get_camera_matrix(ref_frm.camera_)), use_fixed_seed_(use_fixed_seed) {
    spdlog::debug("CONSTRUCT: initialize::perspective");
}

perspective::~perspective() {
    spdlog::debug("DESTRUCT: initialize::perspective");
}

bool perspective::initialize(const data::frame& cur_frm, const std::vector<int>& matches_12) {
    prepare(cur_frm, matches_12);
    cur_cam_matrix_ = get_camera_matrix(cur_camera_);

    solve::homography_solver homography(ref_undist_keypts_, cur_undist_keypts_, ref_cur_matches_, 1.0f,
                                        use_fixed_seed_);
    solve::fundamental_solver fundamental(ref_undist_keypts_, cur_undist_keypts_, ref_cur_matches_, 1.0f,
                                          use_fixed_seed_);
    // Each winning draw is refitted on all its inliers: one draw of eight from a short baseline
    // leaves the motion off by as much as the draw happens to be, and the map keeps that error.
    std::thread thread_for_H([&] { homography.find_via_ransac(num_ransac_iters_, true); });
    std::thread thread_for_F([&] { fundamental.find_via_ransac(num_ransac_iters_, true); });
    thread_for_H.join();
    thread_for_F.join();

    // Both solvers run with sigma 1, so each match costs at most 5.991.
    const float capped_total = static_cast<float>(ref_cur_matches_.size()) * 5.991f;
    if (prefers_homography(homography.get_best_score(), homography.solution_found(), fundamental.get_best_score(),
                           fundamental.solution_found(), capped_total)) {
        spdlog::debug("reconstruct_with_H");
        return reconstruct_with_H(homography.get_best_H_21(), homography.get_inlier_mask());
    }
    if (fundamental.solution_found()) {
        spdlog::debug("reconstruct_with_F");
        return reconstruct_with_F(fundamental.get_best_F_21(), fundamental.get_inlier_mask());
    }
    return false;
}

bool perspective::prefers_homography(float score_H, bool H_found, float score_F, bool F_found, float capped_total) {
    if (!H_found) {
        return false;
    }
    // A fundamental matrix fits a plane as well as the homography does, and its one-sided
    // error is about a quarter of the two-sided transfer error, so the costs themselves
    // would always favour it.
    const float explained_H = capped_total - score_H;
    const float explained_F = F_found ? capped_total - score_F : 0.0f;
    // Both zero gives NaN, which takes the F way.
    const float ratio = explained_H / (explained_H + explained_F);
    return ratio > 0.4f;
}

bool perspective::reconstruct_with_H(const Eigen::Matrix3d& H_ref_to_cur, const std::vector<bool>& is_inlier_match) {
    eigen_alloc_vector<Eigen::Matrix3d> init_rots;
    eigen_alloc_vector<Eigen::Vector3d> init_transes;
    eigen_alloc_vector<Eigen::Vector3d> init_normals;
    if (!solve::homography_solver::decompose(H_ref_to_cur, ref_cam_matrix_, cur_cam_matrix_, init_rots, init_transes,
                                             init_normals)) {
        return false;
    }
    if (!find_most_plausible_pose(init_rots, init_transes, is_inlier_match, true)) {
        return false;
    }
    spdlog::info("initialization succeeded with H");
    return true;
}

bool perspective::reconstruct_with_F(const Eigen::Matrix3d& F_ref_to_cur, const std::vector<bool>& is_inlier_match) {
    eigen_alloc_vector<Eigen::Matrix3d> init_rots;
    eigen_alloc_vector<Eigen::Vector3d> init_transes;
    if (!solve::fundamental_solver::decompose(F_ref_to_cur, ref_cam_matrix_, cur_cam_matrix_, init_rots,
                                              init_transes)) {
        return false;
    }
    if (!find_most_plausible_pose(init_rots, init_transes, is_inlier_match, true)) {
        return false;
    }
    spdlog::info("initialization succeeded with F");
    return true;
}

} // namespace initialize
} // namespace vslam
