#pragma once

#include <Eigen/Core>

#include "graph/edge.h"
#include "optimize/internal/sim3/transform_vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

// A world point through keyframe 2's pose and S12 into keyframe 1, against keyframe 1's
// keypoint. Jacobian by central differences.
class base_forward_reproj_edge : public graph::BaseUnaryEdge<2, Eigen::Vector2d, transform_vertex> {
public:
    void computeError() override;
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;
    virtual Eigen::Vector2d project_point(const Eigen::Vector3d& pos_c) const = 0;

    Eigen::Vector3d pos_w_ = Eigen::Vector3d::Zero();
};

// A world point through keyframe 1's pose and S12^-1 into keyframe 2.
class base_backward_reproj_edge : public graph::BaseUnaryEdge<2, Eigen::Vector2d, transform_vertex> {
public:
    void computeError() override;
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;
    virtual Eigen::Vector2d project_point(const Eigen::Vector3d& pos_c) const = 0;

    Eigen::Vector3d pos_w_ = Eigen::Vector3d::Zero();
};

class perspective_forward_reproj_edge final : public base_forward_reproj_edge {
public:
    Eigen::Vector2d project_point(const Eigen::Vector3d& pos_c) const override;
    double fx_ = 0.0;
    double fy_ = 0.0;
    double cx_ = 0.0;
    double cy_ = 0.0;
};

class perspective_backward_reproj_edge final : public base_backward_reproj_edge {
public:
    Eigen::Vector2d project_point(const Eigen::Vector3d& pos_c) const override;
    double fx_ = 0.0;
    double fy_ = 0.0;
    double cx_ = 0.0;
    double cy_ = 0.0;
};

// The column error wraps at the seam.
class equirectangular_forward_reproj_edge final : public base_forward_reproj_edge {
public:
    void computeError() override;
    Eigen::Vector2d project_point(const Eigen::Vector3d& pos_c) const override;
    double cols_ = 0.0;
    double rows_ = 0.0;
};

// The column error wraps at the seam.
class equirectangular_backward_reproj_edge final : public base_backward_reproj_edge {
public:
    void computeError() override;
    Eigen::Vector2d project_point(const Eigen::Vector3d& pos_c) const override;
    double cols_ = 0.0;
    double rows_ = 0.0;
};

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam

// The edge bases' code compiles once, in reproj_edges.cc and transfer_edges.cc.
extern template class vslam::graph::BaseEdge<2, Eigen::Vector2d>;
extern template class vslam::graph::BaseUnaryEdge<2, Eigen::Vector2d, vslam::optimize::internal::sim3::transform_vertex>;
