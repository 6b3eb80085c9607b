#pragma once

#include <Eigen/Core>

#include "graph/vertex.h"

namespace vslam {
namespace optimize {
namespace internal {

// A world position; the update adds the increment.
class landmark_vertex final : public graph::BaseVertex<3, Eigen::Vector3d> {
public:
    landmark_vertex();

    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;

protected:
    void oplusImpl(double* update) override;
    void setToOriginImpl() override;
};

} // namespace internal
} // namespace optimize
} // namespace vslam
