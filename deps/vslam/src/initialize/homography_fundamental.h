// Two-view initialisation for cameras with a camera matrix: a homography and a
// fundamental matrix are searched at once, and the better fit is decomposed.
#pragma once

#include "initialize/base.h"

namespace vslam {
namespace initialize {

class perspective : public base {
public:
    perspective(const data::frame& ref_frm, unsigned int num_ransac_iters, unsigned int min_num_triangulated,
                unsigned int min_num_valid_pts, float parallax_deg_thr, float reproj_err_thr,
                bool use_fixed_seed = false);
    ~perspective() override;

    bool initialize(const data::frame& cur_frm, const std::vector<int>& matches_12) override;

    bool reconstruct_with_H(const Eigen::Matrix3d& H_ref_to_cur, const std::vector<bool>& is_inlier_match);
    bool reconstruct_with_F(const Eigen::Matrix3d& F_ref_to_cur, const std::vector<bool>& is_inlier_match);

    // Whether the homography explains the matches well enough to be taken. Each solver's
    // score is a cost capped at the threshold per match, so capped_total - score (capped_total
    // = matches x threshold) is what its model explains; the homography is taken when it
    // explains more than 40 % of the two together. A solver without a solution explains nothing.
    static bool prefers_homography(float score_H, bool H_found, float score_F, bool F_found, float capped_total);

    // Camera matrix of a perspective, fisheye or radial-division model; throws
    // std::runtime_error for any other model.
    static Eigen::Matrix3d get_camera_matrix(const camera::base* camera);

private:
    const Eigen::Matrix3d ref_cam_matrix_;
    Eigen::Matrix3d cur_cam_matrix_;
    const bool use_fixed_seed_;
};

} // namespace initialize
} // namespace vslam
