/*
 * Declares the edges that bundle a landmark and a keyframe pose into one residual, one type per
 * kind of measurement. The optimiser calls computeError for the residual and linearizeOplus for
 * its derivatives, and both read the vertices' current estimates. The camera constants start at
 * zero and must be filled in before either call.
 */
#pragma once

#include <Eigen/Core>

#include "graph/edge.h"
#include "optimize/internal/landmark_vertex.h"
#include "optimize/internal/se3/shot_vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

// Reprojection of a landmark (vertex 0) into a camera pose (vertex 1), analytic Jacobians:
// error = measurement - projection of R p_w + t.

class mono_perspective_reproj_edge final
    : public graph::BaseBinaryEdge<2, Eigen::Vector2d, landmark_vertex, shot_vertex> {
public:
    // Uses the estimates as they stand, so it must run again after a vertex has moved.
    void computeError() override;
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;
    // Fills the landmark block (xi) and the pose block (xj) of the Jacobian.
    void linearizeOplus() override;

    double fx = 0.0;
    double fy = 0.0;
    double cx = 0.0;
    double cy = 0.0;
};

// Measurement is (x left, y, x right), so a residual has three rows and the information matrix is
// 3x3.
class stereo_perspective_reproj_edge final
    : public graph::BaseBinaryEdge<3, Eigen::Vector3d, landmark_vertex, shot_vertex> {
public:
    void computeError() override;
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;
    void linearizeOplus() override;

    double fx = 0.0;
    double fy = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    // Focal length times baseline; divided by the depth it gives the disparity in pixels.
    double focal_x_baseline = 0.0;
};

// Needs the image size instead of focal lengths and a principal point.
class equirectangular_reproj_edge final
    : public graph::BaseBinaryEdge<2, Eigen::Vector2d, landmark_vertex, shot_vertex> {
public:
    void computeError() override;
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;
    void linearizeOplus() override;

    double cols = 0.0;
    double rows = 0.0;
};

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam

// The edge bases' code compiles once, in reproj_edges.cc.
extern template class vslam::graph::BaseEdge<2, Eigen::Vector2d>;
extern template class vslam::graph::BaseEdge<3, Eigen::Vector3d>;
// The monocular and equirectangular edges share this two-dimensional base.
extern template class vslam::graph::BaseBinaryEdge<2, Eigen::Vector2d, vslam::optimize::internal::landmark_vertex,
                                                   vslam::optimize::internal::se3::shot_vertex>;
extern template class vslam::graph::BaseBinaryEdge<3, Eigen::Vector3d, vslam::optimize::internal::landmark_vertex,
                                                   vslam::optimize::internal::se3::shot_vertex>;
