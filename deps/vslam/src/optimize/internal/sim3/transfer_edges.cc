/*
 * Measures how well a similarity S12 carries world points from one keyframe onto the keypoints of
 * another. Each direction's computeError() moves the point into the observing camera, applies S12
 * or its inverse and subtracts the result of the virtual project_point() from the measurement; the
 * perspective and equirectangular classes supply that projection. Both directions read the
 * keyframe poses and S12 from the same transform_vertex.
 */
#include "optimize/internal/sim3/transfer_edges.h"

#include "optimize/internal/edge_io.h"
#include "optimize/internal/projection.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

void base_forward_reproj_edge::computeError() {
    const auto* v = static_cast<const transform_vertex*>(vertex(0));
    const Eigen::Vector3d pos_c2 = v->rot_cw_2_ * pos_w_ + v->trans_cw_2_;
    error_ = measurement_ - project_point(v->estimate().map(pos_c2));
}

// Only the measurement and its information matrix are streamed; pos_w_ and the camera parameters
// have to be set separately.
bool base_forward_reproj_edge::read(std::istream& is) {
    return read_measurement_information<2>(is, measurement_, information_);
}

bool base_forward_reproj_edge::write(std::ostream& os) const {
    return write_measurement_information<2>(os, measurement_, information_);
}

void base_backward_reproj_edge::computeError() {
    const auto* v = static_cast<const transform_vertex*>(vertex(0));
    const Eigen::Vector3d pos_c1 = v->rot_cw_1_ * pos_w_ + v->trans_cw_1_;
    // The vertex holds only S12, so the inverse is formed on every evaluation and follows each
    // update.
    error_ = measurement_ - project_point(v->estimate().inverse().map(pos_c1));
}

bool base_backward_reproj_edge::read(std::istream& is) {
    return read_measurement_information<2>(is, measurement_, information_);
}

bool base_backward_reproj_edge::write(std::ostream& os) const {
    return write_measurement_information<2>(os, measurement_, information_);
}

Eigen::Vector2d perspective_forward_reproj_edge::project_point(const Eigen::Vector3d& pos_c) const {
    return perspective_project(pos_c, fx_, fy_, cx_, cy_);
}

Eigen::Vector2d perspective_backward_reproj_edge::project_point(const Eigen::Vector3d& pos_c) const {
    return perspective_project(pos_c, fx_, fy_, cx_, cy_);
}

// The base fills error_ first, through this class's project_point(). With 1000 columns, a keypoint
// at 995 and a projection at 5 differ by 990, though they lie 10 columns apart across the seam.
// Rows do not wrap.
void equirectangular_forward_reproj_edge::computeError() {
    base_forward_reproj_edge::computeError();
    error_(0) = camera::seam_wrapped(error_(0), cols_);
}

Eigen::Vector2d equirectangular_forward_reproj_edge::project_point(const Eigen::Vector3d& pos_c) const {
    return equirectangular_project(pos_c, cols_, rows_);
}

void equirectangular_backward_reproj_edge::computeError() {
    base_backward_reproj_edge::computeError();
    error_(0) = camera::seam_wrapped(error_(0), cols_);
}

Eigen::Vector2d equirectangular_backward_reproj_edge::project_point(const Eigen::Vector3d& pos_c) const {
    return equirectangular_project(pos_c, cols_, rows_);
}

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam

// Pairs with the extern template declaration in the header; without it the linker would find no
// code for this base.
template class vslam::graph::BaseUnaryEdge<2, Eigen::Vector2d, vslam::optimize::internal::sim3::transform_vertex>;
