#pragma once

#include <memory>

#include "graph/edge.h"
#include "optimize/internal/landmark_vertex.h"
#include "optimize/internal/se3/shot_vertex.h"

namespace vslam {
namespace camera {
class base;
}
namespace data {
class landmark;
}

namespace optimize {
namespace internal {
namespace se3 {

// The reprojection edge of one observation of a landmark (or marker corner, with a null
// landmark) in a keyframe, chosen by camera model and right-image x. The graph owns the
// edge once it is added.
template <typename T>
class reproj_edge_wrapper {
public:
    reproj_edge_wrapper(const std::shared_ptr<T>& shot, shot_vertex* shot_vtx,
                        const std::shared_ptr<data::landmark>& lm, landmark_vertex* lm_vtx, unsigned int idx,
                        float obs_x, float obs_y, float obs_x_right, float inv_sigma_sq, float sqrt_chi_sq,
                        bool use_huber_loss = true);
    virtual ~reproj_edge_wrapper() = default;

    bool is_inlier() const { return edge_->level() == 0; }
    bool is_outlier() const { return edge_->level() != 0; }
    void set_as_inlier() const { edge_->setLevel(0); }
    void set_as_outlier() const { edge_->setLevel(1); }

    // The landmark in front of a perspective-type camera; always true for equirectangular.
    bool is_depth_positive() const;

    graph::Edge* edge_ = nullptr;
    const camera::base* camera_;
    std::shared_ptr<T> shot_;
    std::shared_ptr<data::landmark> lm_;
    unsigned int obs_index_;
    bool is_monocular_;
};

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
