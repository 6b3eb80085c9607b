#pragma once

#include <Eigen/Core>

#include "graph/edge.h"
#include "optimize/internal/se3/shot_vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

// Edges of a pose against a fixed world point: error = measurement - projection.

class mono_perspective_pose_opt_edge final : public graph::BaseUnaryEdge<2, Eigen::Vector2d, shot_vertex> {
public:
    void computeError() override;
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;
    void linearizeOplus() override;

    Eigen::Vector3d pos_w_ = Eigen::Vector3d::Zero();
    double fx_ = 0.0;
    double fy_ = 0.0;
    double cx_ = 0.0;
    double cy_ = 0.0;
};

// Measurement (x left, y, x right); the right x is the left one minus focal_x_baseline / z.
class stereo_perspective_pose_opt_edge final : public graph::BaseUnaryEdge<3, Eigen::Vector3d, shot_vertex> {
public:
    void computeError() override;
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;
    void linearizeOplus() override;

    Eigen::Vector3d pos_w_ = Eigen::Vector3d::Zero();
    double fx_ = 0.0;
    double fy_ = 0.0;
    double cx_ = 0.0;
    double cy_ = 0.0;
    double focal_x_baseline_ = 0.0;
};

// No depth condition: points behind the camera are valid.
class equirectangular_pose_opt_edge final : public graph::BaseUnaryEdge<2, Eigen::Vector2d, shot_vertex> {
public:
    void computeError() override;
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;
    void linearizeOplus() override;

    Eigen::Vector3d pos_w_ = Eigen::Vector3d::Zero();
    double cols_ = 0.0;
    double rows_ = 0.0;
};

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam

// The edge bases' code compiles once, in reproj_edges.cc and pose_opt_edges.cc.
extern template class vslam::graph::BaseEdge<2, Eigen::Vector2d>;
extern template class vslam::graph::BaseEdge<3, Eigen::Vector3d>;
extern template class vslam::graph::BaseUnaryEdge<2, Eigen::Vector2d, vslam::optimize::internal::se3::shot_vertex>;
extern template class vslam::graph::BaseUnaryEdge<3, Eigen::Vector3d, vslam::optimize::internal::se3::shot_vertex>;
