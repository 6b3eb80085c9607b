/*
 * Computes errors and analytic Jacobians for observations where both the landmark position and the
 * camera pose may move. Each evaluation takes the current estimates from the two vertices, maps
 * the landmark into the camera frame and hands that point to the projection helpers. The camera
 * models differ only in the derivative of their prediction by that point; one shared chain-rule
 * step turns it into the landmark and pose blocks.
 */
#include "optimize/internal/se3/reproj_edges.h"

#include "optimize/internal/edge_io.h"
#include "optimize/internal/projection.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

namespace {

// Vertex 0 is the landmark and vertex 1 the pose; the casts here and in shot_of rely on that
// order.
const landmark_vertex& point_of(const graph::Edge& edge) {
    return *static_cast<const landmark_vertex*>(edge.vertex(0));
}

const shot_vertex& shot_of(const graph::Edge& edge) {
    return *static_cast<const shot_vertex*>(edge.vertex(1));
}

Eigen::Vector3d camera_point(const graph::Edge& edge) {
    return shot_of(edge).estimate().map(point_of(edge).estimate());
}

// Both blocks from the derivative of the prediction by the camera-frame point.
template <typename Jl, typename Jc, typename D>
void chain(const graph::Edge& edge, const Eigen::Vector3d& p, const D& d, Jl& landmark_block, Jc& camera_block) {
    // The camera point is R * p_w + t, so its derivative by the landmark is R. The minus stems
    // from error = measurement - prediction.
    landmark_block = -d * shot_of(edge).estimate().rotation().toRotationMatrix();
    // Taken at the camera-frame point p, not the world point, because pose updates multiply from
    // the left.
    camera_block = -d * point_derivative_by_pose(p);
}

} // namespace

void mono_perspective_reproj_edge::computeError() {
    error_ = measurement_ - perspective_project(camera_point(*this), fx, fy, cx, cy);
}

void mono_perspective_reproj_edge::linearizeOplus() {
    const Eigen::Vector3d p = camera_point(*this);
    // The xi block belongs to vertex 0 (2x3, landmark) and the xj block to vertex 1 (2x6, pose);
    // swapping them would not fit the sizes.
    chain(*this, p, perspective_derivative(p, fx, fy), jacobian_oplus_xi_, jacobian_oplus_xj_);
}

bool mono_perspective_reproj_edge::read(std::istream& is) {
    // The camera constants are not part of the text form and have to be set apart from it.
    return read_measurement_information<2>(is, measurement_, information_);
}

bool mono_perspective_reproj_edge::write(std::ostream& os) const {
    return write_measurement_information<2>(os, measurement_, information_);
}

void stereo_perspective_reproj_edge::computeError() {
    const Eigen::Vector3d p = camera_point(*this);
    const Eigen::Vector2d uv = perspective_project(p, fx, fy, cx, cy);
    // Divides by the depth, so z = 0 gives no finite right x. With focal_x_baseline = 40, z = 4
    // and u = 300, the predicted right x is 290.
    error_ = measurement_ - Eigen::Vector3d(uv(0), uv(1), uv(0) - focal_x_baseline / p(2));
}

void stereo_perspective_reproj_edge::linearizeOplus() {
    const Eigen::Vector3d p = camera_point(*this);
    Eigen::Matrix3d d;
    d.topRows<2>() = perspective_derivative(p, fx, fy);
    d.row(2) = d.row(0);
    // Row 2 copies the derivative of the left x; differentiating -focal_x_baseline / z adds its
    // square-law term to the z column only, here 40 / 16 = 2.5.
    d(2, 2) += focal_x_baseline / (p(2) * p(2));
    chain(*this, p, d, jacobian_oplus_xi_, jacobian_oplus_xj_);
}

bool stereo_perspective_reproj_edge::read(std::istream& is) {
    return read_measurement_information<3>(is, measurement_, information_);
}

bool stereo_perspective_reproj_edge::write(std::ostream& os) const {
    return write_measurement_information<3>(os, measurement_, information_);
}

void equirectangular_reproj_edge::computeError() {
    // The helper takes the measurement too and returns the finished residual, unlike the
    // perspective case where the subtraction is done in place.
    error_ = equirectangular_error(measurement_, camera_point(*this), cols, rows);
}

void equirectangular_reproj_edge::linearizeOplus() {
    const Eigen::Vector3d p = camera_point(*this);
    chain(*this, p, equirectangular_derivative(p, cols, rows), jacobian_oplus_xi_, jacobian_oplus_xj_);
}

bool equirectangular_reproj_edge::read(std::istream& is) {
    return read_measurement_information<2>(is, measurement_, information_);
}

bool equirectangular_reproj_edge::write(std::ostream& os) const {
    return write_measurement_information<2>(os, measurement_, information_);
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam

// These bases are also used by the pose-only edges, whose source file instantiates only its unary
// layer and links against these two.
template class vslam::graph::BaseEdge<2, Eigen::Vector2d>;
template class vslam::graph::BaseEdge<3, Eigen::Vector3d>;
template class vslam::graph::BaseBinaryEdge<2, Eigen::Vector2d, vslam::optimize::internal::landmark_vertex,
                                            vslam::optimize::internal::se3::shot_vertex>;
template class vslam::graph::BaseBinaryEdge<3, Eigen::Vector3d, vslam::optimize::internal::landmark_vertex,
                                            vslam::optimize::internal::se3::shot_vertex>;
