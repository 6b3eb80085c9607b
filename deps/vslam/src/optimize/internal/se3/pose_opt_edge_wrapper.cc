/*
 * Builds the edge tying one observed landmark to a camera pose, choosing its type by camera model
 * and by whether a right-image coordinate exists. The landmark position is stored in the edge as a
 * constant, so the shot vertex is the only one attached. All edge types then share the same vertex
 * and robust-kernel setup.
 */
#include "optimize/internal/se3/pose_opt_edge_wrapper.h"

#include <memory>

#include "optimize/internal/camera_constants.h"
#include "optimize/internal/se3/pose_opt_edges.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

pose_opt_edge_wrapper::pose_opt_edge_wrapper(camera::base* camera, shot_vertex* shot_vtx,
                                             const Eigen::Vector3d& pos_w, unsigned int idx, float obs_x,
                                             float obs_y, float obs_x_right, float inv_sigma_sq, float sqrt_chi_sq)
    : camera_(camera), obs_index_(idx), is_monocular_(obs_x_right < 0) {
    // Owns the edge until setup is complete; release() at the end hands the raw pointer to edge_.
    std::unique_ptr<graph::Edge> edge;
    if (camera->model_type_ == camera::model_type_t::Equirectangular) {
        auto e = std::make_unique<equirectangular_pose_opt_edge>();
        e->setMeasurement(Eigen::Vector2d(obs_x, obs_y));
        // Scales the squared pixel error by the inverse variance: an error of (2, 0) with
        // inv_sigma_sq 0.25 gives 1.
        e->setInformation(Eigen::Matrix2d::Identity() * inv_sigma_sq);
        e->cols_ = camera->cols_;
        e->rows_ = camera->rows_;
        e->pos_w_ = pos_w;
        edge = std::move(e);
    } else {
        pinhole_constants k;
        if (!get_pinhole_constants(*camera, k)) {
            return;
        }
        if (is_monocular_) {
            auto e = std::make_unique<mono_perspective_pose_opt_edge>();
            e->setMeasurement(Eigen::Vector2d(obs_x, obs_y));
            e->setInformation(Eigen::Matrix2d::Identity() * inv_sigma_sq);
            e->fx_ = k.fx;
            e->fy_ = k.fy;
            e->cx_ = k.cx;
            e->cy_ = k.cy;
            e->pos_w_ = pos_w;
            edge = std::move(e);
        } else {
            // The right-image column adds a third residual, which needs focal_x_baseline_ for its
            // prediction.
            auto e = std::make_unique<stereo_perspective_pose_opt_edge>();
            e->setMeasurement(Eigen::Vector3d(obs_x, obs_y, obs_x_right));
            e->setInformation(Eigen::Matrix3d::Identity() * inv_sigma_sq);
            e->fx_ = k.fx;
            e->fy_ = k.fy;
            e->cx_ = k.cx;
            e->cy_ = k.cy;
            e->focal_x_baseline_ = camera->focal_x_baseline_;
            e->pos_w_ = pos_w;
            edge = std::move(e);
        }
    }
    edge->setVertex(0, shot_vtx);
    auto* huber = new graph::RobustKernelHuber();
    // Huber's threshold applies to the unsquared error, hence the root: a delta of 2 keeps the
    // cost quadratic up to a chi-square of 4.
    huber->setDelta(sqrt_chi_sq);
    edge->setRobustKernel(huber);
    edge_ = edge.release();
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
