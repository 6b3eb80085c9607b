/*
 * Builds the graph edge that ties one keyframe observation to a landmark vertex and a pose vertex,
 * and later tells whether the landmark lies in front of that camera. The constructor picks the
 * edge type, fills in measurement, weight and camera constants, then attaches the vertices and the
 * optional Huber kernel. The depth test reads the same two vertices back through the edge, so it
 * reflects their estimates at the time of the call.
 */
#include "optimize/internal/se3/reproj_edge_wrapper.h"

#include "camera/base.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "optimize/internal/camera_constants.h"
#include "optimize/internal/se3/reproj_edges.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

template <typename T>
reproj_edge_wrapper<T>::reproj_edge_wrapper(const std::shared_ptr<T>& shot, shot_vertex* shot_vtx,
                                            const std::shared_ptr<data::landmark>& lm, landmark_vertex* lm_vtx,
                                            unsigned int idx, float obs_x, float obs_y, float obs_x_right,
                                            float inv_sigma_sq, float sqrt_chi_sq, bool use_huber_loss)
    : camera_(shot->camera_), shot_(shot), lm_(lm), obs_index_(idx), is_monocular_(obs_x_right < 0) {
    // Held by a unique_ptr until fully set up, then released into the raw edge_ for the graph to
    // take over.
    std::unique_ptr<graph::Edge> edge;
    if (camera_->model_type_ == camera::model_type_t::Equirectangular) {
        auto e = std::make_unique<equirectangular_reproj_edge>();
        e->setMeasurement(Eigen::Vector2d(obs_x, obs_y));
        // The squared error is scaled by inv_sigma_sq: with 0.25, an error of (2, 0) pixels counts
        // as 4 * 0.25 = 1.
        e->setInformation(Eigen::Matrix2d::Identity() * inv_sigma_sq);
        e->cols = camera_->cols_;
        e->rows = camera_->rows_;
        edge = std::move(e);
    } else {
        pinhole_constants k;
        if (!get_pinhole_constants(*camera_, k)) {
            // Leaves edge_ null for a camera that yields no pinhole constants, so edge_ has to be
            // tested before the wrapper's other methods are used.
            return;
        }
        // A negative right x means no stereo match; 0 already counts as a stereo measurement.
        if (is_monocular_) {
            auto e = std::make_unique<mono_perspective_reproj_edge>();
            e->setMeasurement(Eigen::Vector2d(obs_x, obs_y));
            e->setInformation(Eigen::Matrix2d::Identity() * inv_sigma_sq);
            e->fx = k.fx;
            e->fy = k.fy;
            e->cx = k.cx;
            e->cy = k.cy;
            edge = std::move(e);
        } else {
            auto e = std::make_unique<stereo_perspective_reproj_edge>();
            e->setMeasurement(Eigen::Vector3d(obs_x, obs_y, obs_x_right));
            e->setInformation(Eigen::Matrix3d::Identity() * inv_sigma_sq);
            e->fx = k.fx;
            e->fy = k.fy;
            e->cx = k.cx;
            e->cy = k.cy;
            e->focal_x_baseline = camera_->focal_x_baseline_;
            edge = std::move(e);
        }
    }
    // The slots are fixed by the edge classes, which cast vertex 0 to the landmark and vertex 1 to
    // the pose without a check.
    edge->setVertex(0, lm_vtx);
    edge->setVertex(1, shot_vtx);
    if (use_huber_loss) {
        auto* huber = new graph::RobustKernelHuber();
        // The delta is compared with the square root of the weighted squared error, hence the root
        // of the chi-square threshold.
        huber->setDelta(sqrt_chi_sq);
        edge->setRobustKernel(huber);
    }
    edge_ = edge.release();
}

template <typename T>
bool reproj_edge_wrapper<T>::is_depth_positive() const {
    if (camera_->model_type_ == camera::model_type_t::Equirectangular) {
        return true;
    }
    const auto* lm_vtx = static_cast<const landmark_vertex*>(edge_->vertex(0));
    const auto* shot_vtx = static_cast<const shot_vertex*>(edge_->vertex(1));
    // Component 2 is the depth in the camera frame; a depth of exactly 0 counts as not positive.
    return 0 < shot_vtx->estimate().map(lm_vtx->estimate())(2);
}

// The template bodies live in this source file, so another shot type needs its own instantiation
// here.
template class reproj_edge_wrapper<data::keyframe>;

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
