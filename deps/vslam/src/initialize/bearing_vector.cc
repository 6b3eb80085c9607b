#include "initialize/bearing_vector.h"

#include <spdlog/spdlog.h>

#include "data/frame.h"
#include "solve/essential_solver.h"

namespace vslam {
namespace initialize {

bearing_vector::bearing_vector(const data::frame& ref_frm, unsigned int num_ransac_iters,
                               unsigned int min_num_triangulated, unsigned int min_num_valid_pts,
                               float parallax_deg_thr, float reproj_err_thr, bool use_fixed_seed)
    : base(ref_frm, num_ransac_iters, min_num_triangulated, min_num_valid_pts, parallax_deg_thr, reproj_err_thr),
      use_fixed_seed_(use_fixed_seed) {
    spdlog::debug("CONSTRUCT: initialize::bearing_vector");
}

bearing_vector::~bearing_vector() {
    spdlog::debug("DESTRUCT: initialize::bearing_vector");
}

bool bearing_vector::initialize(const data::frame& cur_frm, const std::vector<int>& matches_12) {
    prepare(cur_frm, matches_12);
    solve::essential_solver essential(ref_bearings_, cur_bearings_, ref_cur_matches_, use_fixed_seed_);
    essential.find_via_ransac(num_ransac_iters_, false);
    if (!essential.solution_found()) {
        return false;
    }
    return reconstruct_with_E(essential.get_best_E_21(), essential.get_inlier_mask());
}

bool bearing_vector::reconstruct_with_E(const Eigen::Matrix3d& E_ref_to_cur,
                                        const std::vector<bool>& is_inlier_match) {
    eigen_alloc_vector<Eigen::Matrix3d> init_rots;
    eigen_alloc_vector<Eigen::Vector3d> init_transes;
    if (!solve::essential_solver::decompose(E_ref_to_cur, init_rots, init_transes)) {
        return false;
    }
    // Bearings see all around: depth is not tested.
    if (!find_most_plausible_pose(init_rots, init_transes, is_inlier_match, false)) {
        return false;
    }
    spdlog::info("initialization succeeded with E");
    return true;
}

} // namespace initialize
} // namespace vslam
