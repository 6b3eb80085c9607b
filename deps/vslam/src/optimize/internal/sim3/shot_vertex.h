#pragma once

#include "graph/sim3.h"
#include "graph/vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

// Camera-from-world similarity of a keyframe in the pose graph.
class shot_vertex final : public graph::BaseVertex<7, graph::Sim3> {
public:
    bool read(std::istream& is) override;
    bool write(std::ostream& os) const override;

    bool fix_scale = false;

protected:
    void oplusImpl(double* update) override;
    void setToOriginImpl() override;
};

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
