/*
 * Implements a three-component point vertex that starts at the origin, is streamed as plain x y z,
 * and moves by vector addition.
 */
#include "optimize/internal/landmark_vertex.h"

namespace vslam {
namespace optimize {
namespace internal {

landmark_vertex::landmark_vertex() {
    estimate_.setZero();
}

bool landmark_vertex::read(std::istream& is) {
    is >> estimate_(0) >> estimate_(1) >> estimate_(2);
    return !is.fail();
}

bool landmark_vertex::write(std::ostream& os) const {
    for (int i = 0; i < 3; ++i) {
        os << estimate_(i) << " ";
    }
    return os.good();
}

// Maps the solver's array in place, so update must point to at least three doubles.
void landmark_vertex::oplusImpl(double* update) {
    estimate_ += Eigen::Map<const Eigen::Vector3d>(update);
}

void landmark_vertex::setToOriginImpl() {
    estimate_.setZero();
}

} // namespace internal
} // namespace optimize
} // namespace vslam
