/*
 * Measures how far an observation lies from the projection of a fixed world point, with the camera
 * pose as the only unknown. Each edge maps pos_w_ through vertex 0 into the camera frame, and the
 * error and the Jacobian both redo that mapping, so they follow the pose's current estimate. The
 * world point and camera constants are plain fields that must be set before the first evaluation.
 */
#include "optimize/internal/se3/pose_opt_edges.h"

#include "optimize/internal/edge_io.h"
#include "optimize/internal/projection.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

namespace {

// The cast is unchecked: vertex 0 must be set and be a shot_vertex before an error or Jacobian is
// evaluated.
Eigen::Vector3d camera_point(const graph::Edge& edge, const Eigen::Vector3d& pos_w) {
    return static_cast<const shot_vertex*>(edge.vertex(0))->estimate().map(pos_w);
}

} // namespace

void mono_perspective_pose_opt_edge::computeError() {
    error_ = measurement_ - perspective_project(camera_point(*this, pos_w_), fx_, fy_, cx_, cy_);
}

void mono_perspective_pose_opt_edge::linearizeOplus() {
    const Eigen::Vector3d p = camera_point(*this, pos_w_);
    // The minus comes from subtracting the projection in the error. The 2x3 derivative by the
    // camera-frame point times the 3x6 one by the pose gives the 2x6 block.
    jacobian_oplus_xi_ = -perspective_derivative(p, fx_, fy_) * point_derivative_by_pose(p);
}

bool mono_perspective_pose_opt_edge::read(std::istream& is) {
    // Only measurement and information are streamed; pos_w_ and the intrinsics must be restored
    // separately.
    return read_measurement_information<2>(is, measurement_, information_);
}

bool mono_perspective_pose_opt_edge::write(std::ostream& os) const {
    return write_measurement_information<2>(os, measurement_, information_);
}

void stereo_perspective_pose_opt_edge::computeError() {
    const Eigen::Vector3d p = camera_point(*this, pos_w_);
    const Eigen::Vector2d uv = perspective_project(p, fx_, fy_, cx_, cy_);
    // With focal_x_baseline_ = 40 and z = 4 the right x is predicted 10 pixels below the left x.
    error_ = measurement_ - Eigen::Vector3d(uv(0), uv(1), uv(0) - focal_x_baseline_ / p(2));
}

void stereo_perspective_pose_opt_edge::linearizeOplus() {
    const Eigen::Vector3d p = camera_point(*this, pos_w_);
    Eigen::Matrix3d d;
    d.topRows<2>() = perspective_derivative(p, fx_, fy_);
    // The right x is u minus focal_x_baseline_ / z, so its row starts as a copy of u's row and
    // only the z column gains a term, e.g. 40 / 16 = 2.5.
    d.row(2) = d.row(0);
    d(2, 2) += focal_x_baseline_ / (p(2) * p(2));
    jacobian_oplus_xi_ = -d * point_derivative_by_pose(p);
}

bool stereo_perspective_pose_opt_edge::read(std::istream& is) {
    return read_measurement_information<3>(is, measurement_, information_);
}

bool stereo_perspective_pose_opt_edge::write(std::ostream& os) const {
    return write_measurement_information<3>(os, measurement_, information_);
}

void equirectangular_pose_opt_edge::computeError() {
    error_ = equirectangular_error(measurement_, camera_point(*this, pos_w_), cols_, rows_);
}

void equirectangular_pose_opt_edge::linearizeOplus() {
    const Eigen::Vector3d p = camera_point(*this, pos_w_);
    jacobian_oplus_xi_ = -equirectangular_derivative(p, cols_, rows_) * point_derivative_by_pose(p);
}

bool equirectangular_pose_opt_edge::read(std::istream& is) {
    return read_measurement_information<2>(is, measurement_, information_);
}

bool equirectangular_pose_opt_edge::write(std::ostream& os) const {
    return write_measurement_information<2>(os, measurement_, information_);
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam

// These match the extern declarations in the header; dropping one leaves its members undefined at
// link time.
template class vslam::graph::BaseUnaryEdge<2, Eigen::Vector2d, vslam::optimize::internal::se3::shot_vertex>;
template class vslam::graph::BaseUnaryEdge<3, Eigen::Vector3d, vslam::optimize::internal::se3::shot_vertex>;
