#pragma once

#include <istream>
#include <ostream>

#include "graph/sim3.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

// exp(u) * estimate; with the scale held, u[6] is zeroed in the caller's array first.
inline graph::Sim3 left_update(const graph::Sim3& estimate, double* update, bool fix_scale) {
    if (fix_scale) {
        update[6] = 0.0;
    }
    return graph::Sim3::exp(Eigen::Map<const graph::Vector7d>(update)) * estimate;
}

// Text form of a similarity: the seven log coordinates of its inverse.
inline bool read_inverse_tangent(std::istream& is, graph::Sim3& sim3) {
    graph::Vector7d v;
    for (int i = 0; i < 7; ++i) {
        is >> v(i);
    }
    if (is.fail()) {
        return false;
    }
    sim3 = graph::Sim3::exp(v).inverse();
    return true;
}

inline bool write_inverse_tangent(std::ostream& os, const graph::Sim3& sim3) {
    const graph::Vector7d v = sim3.inverse().log();
    for (int i = 0; i < 7; ++i) {
        os << v(i) + 0.0 << " "; // no "-0"
    }
    return os.good();
}

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
