/*
 * Evaluates the Huber cost and its two derivatives; with delta 1 and e2 = 4 they are 3, 0.5 and
 * -0.0625.
 */
#include "graph/robust_kernel.h"

#include <cmath>

namespace vslam {
namespace graph {

void RobustKernelHuber::robustify(double e2, Eigen::Vector3d& rho) const {
    const double d = delta();
    const double d2 = d * d;
    if (e2 <= d2) {
        rho << e2, 1.0, 0.0;
        return;
    }
    const double e = std::sqrt(e2);
    rho << 2.0 * e * d - d2, d / e, -0.5 * d / (e * e2);
}

} // namespace graph
} // namespace vslam
