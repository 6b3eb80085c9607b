/*
 * Estimates a single camera pose from the landmarks matched to its keypoints, with the landmark
 * positions held constant. The frame overload only unpacks its argument for the second one, which
 * builds a graph of one pose vertex with an edge per usable landmark. It then alternates between
 * optimizing and sorting the edges into inliers and outliers. Each pass starts from the pose the
 * previous one reached.
 */
#include "optimize/pose_optimizer.h"

#include "camera/base.h"
#include "data/frame.h"
#include "data/frame_observation.h"
#include "data/landmark.h"
#include "feature/orb_params.h"
#include "graph/sparse_optimizer.h"
#include "optimize/chi_square.h"
#include "optimize/internal/se3/pose_opt_edge_wrapper.h"
#include "optimize/internal/se3/shot_vertex.h"
#include "optimize/terminate_action.h"
#include "util/converter.h"

namespace vslam {
namespace optimize {

namespace {

constexpr unsigned int min_num_observations = 5;

} // namespace

pose_optimizer::pose_optimizer(unsigned int num_passes, unsigned int num_iters_per_pass)
    : num_passes_(num_passes), num_iters_per_pass_(num_iters_per_pass) {}

pose_optimizer::~pose_optimizer() = default;

unsigned int pose_optimizer::optimize(const data::frame& frm, graph::SE3Quat& optimized_pose,
                                      std::vector<bool>& outlier_flags) const {
    return optimize(frm.get_pose_cw(), frm.observation_, frm.orb_params_, frm.camera_, frm.get_landmarks(),
                    optimized_pose, outlier_flags);
}

unsigned int pose_optimizer::optimize(const Eigen::Matrix4d& cam_pose_cw, const data::frame_observation& frm_obs,
                                      const feature::orb_params* orb_params, camera::base* camera,
                                      const std::vector<std::shared_ptr<data::landmark>>& landmarks,
                                      graph::SE3Quat& optimized_pose, std::vector<bool>& outlier_flags) const {
    graph::SparseOptimizer optimizer;
    terminate_action terminator;
    terminator.setGainThreshold(1e-3);
    optimizer.addPostIterationAction(&terminator);

    auto* shot_vtx = new internal::se3::shot_vertex();
    shot_vtx->setId(0);
    shot_vtx->setEstimate(util::converter::to_g2o_SE3(cam_pose_cw));
    shot_vtx->setFixed(false);
    optimizer.addVertex(shot_vtx);

    const unsigned int num_keypts = frm_obs.num_keypoints_;
    // Sized and cleared before the early returns, so the caller gets one flag per keypoint even
    // when no pose is computed. Keypoints without a usable landmark keep false, so false alone
    // does not mean inlier.
    outlier_flags.assign(num_keypts, false);
    if (num_keypts == 0) {
        return 0;
    }

    const float sqrt_chi_sq = camera->setup_type_ == camera::setup_type_t::Monocular ? sqrt_chi_sq_2D : sqrt_chi_sq_3D;
    std::vector<internal::se3::pose_opt_edge_wrapper> pose_opt_edge_wraps;
    pose_opt_edge_wraps.reserve(num_keypts);
    unsigned int num_init_obs = 0;
    for (unsigned int idx = 0; idx < num_keypts; ++idx) {
        const auto& lm = landmarks.at(idx);
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        const auto& undist_keypt = frm_obs.undistorted_keypoints_.at(idx);
        const float x_right = frm_obs.stereo_x_right_.empty() ? -1.0f : frm_obs.stereo_x_right_.at(idx);
        const float inv_sigma_sq = orb_params->inv_level_variances_.at(undist_keypt.octave);
        internal::se3::pose_opt_edge_wrapper wrap(camera, shot_vtx, lm->get_pos_in_world(), idx, undist_keypt.pt.x,
                                                  undist_keypt.pt.y, x_right, inv_sigma_sq, sqrt_chi_sq);
        // A wrapper without an edge adds nothing to the graph and is left out of num_init_obs,
        // which the minimum below is checked against.
        if (wrap.edge_ == nullptr) {
            continue;
        }
        pose_opt_edge_wraps.push_back(wrap);
        optimizer.addEdge(wrap.edge_);
        ++num_init_obs;
    }
    if (num_init_obs < min_num_observations) {
        return 0;
    }

    unsigned int num_bad_obs = 0;
    for (unsigned int trial = 0; trial < num_passes_; ++trial) {
        optimizer.initializeOptimization(0);
        optimizer.optimize(static_cast<int>(num_iters_per_pass_));

        // Counted anew in every pass, since all edges are judged again and an earlier outlier can
        // come back as an inlier.
        num_bad_obs = 0;
        for (auto& wrap : pose_opt_edge_wraps) {
            graph::Edge* edge = wrap.edge_;
            if (outlier_flags.at(wrap.obs_index_)) {
                // Took no part in this pass.
                edge->computeError();
            }
            const double chi_sq_thr = wrap.is_monocular_ ? chi_sq_2D : chi_sq_3D;
            if (chi_sq_thr < edge->chi2()) {
                outlier_flags.at(wrap.obs_index_) = true;
                wrap.set_as_outlier();
                ++num_bad_obs;
            } else {
                outlier_flags.at(wrap.obs_index_) = false;
                wrap.set_as_inlier();
            }
            // Drops the kernels after the last pass but one: with 4 passes this happens at trial
            // 2, and only trial 3 runs without them. With a single pass the unsigned difference
            // wraps to a huge number, so the kernel stays.
            if (trial == num_passes_ - 2) {
                edge->setRobustKernel(nullptr);
            }
        }
        // With 12 observations and 8 of them bad, 4 remain and the passes end early. The pose is
        // still written below and 4 is returned, so callers have to look at the count. num_bad_obs
        // cannot exceed num_init_obs, so the subtraction does not wrap.
        if (num_init_obs - num_bad_obs < min_num_observations) {
            break;
        }
    }

    optimized_pose = shot_vtx->estimate();
    return num_init_obs - num_bad_obs;
}

} // namespace optimize
} // namespace vslam
