#pragma once

#include "graph/se3quat.h"
#include "graph/vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

// Camera-from-world pose; updates (omega, upsilon) are applied on the left.
class shot_vertex final : public graph::BaseVertex<6, graph::SE3Quat> {
public:
    // Text form: the world-from-camera pose as t_x t_y t_z q_x q_y q_z q_w.
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;

protected:
    void oplusImpl(double* update) override;
    void setToOriginImpl() override;
};

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
