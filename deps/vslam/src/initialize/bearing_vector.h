// Two-view initialisation from unit bearings (fisheye and equirectangular cameras): an
// essential matrix is searched and decomposed.
#pragma once

#include "initialize/base.h"

namespace vslam {
namespace initialize {

class bearing_vector : public base {
public:
    bearing_vector(const data::frame& ref_frm, unsigned int num_ransac_iters, unsigned int min_num_triangulated,
                   unsigned int min_num_valid_pts, float parallax_deg_thr, float reproj_err_thr,
                   bool use_fixed_seed = false);
    ~bearing_vector() override;

    bool initialize(const data::frame& cur_frm, const std::vector<int>& matches_12) override;

    bool reconstruct_with_E(const Eigen::Matrix3d& E_ref_to_cur, const std::vector<bool>& is_inlier_match);

private:
    const bool use_fixed_seed_;
};

} // namespace initialize
} // namespace vslam
