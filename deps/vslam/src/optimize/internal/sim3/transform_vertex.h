#pragma once

#include <Eigen/Core>

#include "graph/sim3.h"
#include "graph/vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

// S12: maps keyframe 2's camera frame into keyframe 1's; both keyframe poses ride along
// as constants of the transfer edges.
class transform_vertex final : public graph::BaseVertex<7, graph::Sim3> {
public:
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;

    bool fix_scale_ = false;
    Eigen::Matrix3d rot_cw_1_ = Eigen::Matrix3d::Identity();
    Eigen::Vector3d trans_cw_1_ = Eigen::Vector3d::Zero();
    Eigen::Matrix3d rot_cw_2_ = Eigen::Matrix3d::Identity();
    Eigen::Vector3d trans_cw_2_ = Eigen::Vector3d::Zero();

protected:
    void oplusImpl(double* update) override;
    void setToOriginImpl() override;
};

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
