#pragma once

#include <Eigen/Core>

#include "camera/base.h"
#include "graph/edge.h"
#include "optimize/internal/se3/shot_vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

// The pose-only edge of one observation, chosen by camera model and right-image x, with
// a Huber kernel. The optimiser owns the edge once it is added.
class pose_opt_edge_wrapper {
public:
    pose_opt_edge_wrapper(camera::base* camera, shot_vertex* shot_vtx, const Eigen::Vector3d& pos_w,
                          unsigned int idx, float obs_x, float obs_y, float obs_x_right, float inv_sigma_sq,
                          float sqrt_chi_sq);
    virtual ~pose_opt_edge_wrapper() = default;

    // Level 0 takes part in the next run, level 1 does not.
    bool is_inlier() const { return edge_->level() == 0; }
    void set_as_inlier() const { edge_->setLevel(0); }
    void set_as_outlier() const { edge_->setLevel(1); }

    // Null for a camera model without a pose edge.
    graph::Edge* edge_ = nullptr;
    camera::base* camera_;
    unsigned int obs_index_;
    bool is_monocular_;
};

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
