/*
 * Keeps a keyframe pose as camera-from-world while reading and writing it as world-from-camera, so
 * both text methods invert.
 */
#include "optimize/internal/se3/shot_vertex.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

bool shot_vertex::read(std::istream& is) {
    Eigen::Vector3d t;
    Eigen::Quaterniond q;
    is >> t(0) >> t(1) >> t(2) >> q.x() >> q.y() >> q.z() >> q.w();
    // A short or malformed line leaves the old estimate in place.
    if (is.fail()) {
        return false;
    }
    setEstimate(graph::SE3Quat(q, t).inverse());
    return true;
}

bool shot_vertex::write(std::ostream& os) const {
    const graph::SE3Quat wc = estimate().inverse();
    const Eigen::Vector3d& t = wc.translation();
    const Eigen::Quaterniond& q = wc.rotation();
    os << t(0) << " " << t(1) << " " << t(2) << " " << q.x() << " " << q.y() << " " << q.z() << " " << q.w() << " ";
    return os.good();
}

void shot_vertex::oplusImpl(double* update) {
    const Eigen::Map<const graph::Vector6d> delta(update);
    // Left multiplication moves the pose in the camera frame; the edges' pose Jacobians are
    // derived for this order.
    setEstimate(graph::SE3Quat::exp(delta) * estimate());
}

void shot_vertex::setToOriginImpl() {
    setEstimate(graph::SE3Quat());
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
