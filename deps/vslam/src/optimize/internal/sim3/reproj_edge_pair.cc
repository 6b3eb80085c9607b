/*
 * Ties one landmark match between two keyframes to a single similarity vertex through two edges,
 * one measured in each image. The landmark seen in one keyframe is transferred into the other and
 * compared with the keypoint there. Both edges hang on the same transform vertex, and the pair
 * counts as one match when it is accepted or rejected.
 */
#include "optimize/internal/sim3/reproj_edge_pair.h"

#include <memory>

#include "camera/base.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "feature/orb_params.h"
#include "optimize/internal/camera_constants.h"
#include "optimize/internal/sim3/transfer_edges.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace sim3 {

namespace {

// The edge measured in keyframe `shot` at keypoint idx, carrying the world point pos_w.
template <typename Perspective, typename Equirectangular>
std::unique_ptr<graph::Edge> make_edge(const data::keyframe& shot, unsigned int idx, const Eigen::Vector3d& pos_w,
                                       transform_vertex* transform_vtx, float sqrt_chi_sq) {
    const cv::KeyPoint& keypt = shot.observation_.undistorted_keypoints_.at(idx);
    // The weight follows the pyramid level: a keypoint of octave 2 takes entry 2 of the inverse
    // variances.
    const double inv_sigma_sq = shot.orb_params_->inv_level_variances_.at(keypt.octave);
    // Typed as the common base, since the shared setup below needs setMeasurement and
    // setInformation with their two-dimensional types.
    std::unique_ptr<graph::BaseUnaryEdge<2, Eigen::Vector2d, transform_vertex>> edge;
    if (shot.camera_->model_type_ == camera::model_type_t::Equirectangular) {
        auto e = std::make_unique<Equirectangular>();
        e->cols_ = shot.camera_->cols_;
        e->rows_ = shot.camera_->rows_;
        e->pos_w_ = pos_w;
        edge = std::move(e);
    } else {
        pinhole_constants k;
        if (!get_pinhole_constants(*shot.camera_, k)) {
            // No edge for a camera without pinhole constants; the caller's pointer for that
            // direction is then null.
            return nullptr;
        }
        auto e = std::make_unique<Perspective>();
        e->fx_ = k.fx;
        e->fy_ = k.fy;
        e->cx_ = k.cx;
        e->cy_ = k.cy;
        e->pos_w_ = pos_w;
        edge = std::move(e);
    }
    edge->setMeasurement(Eigen::Vector2d(keypt.pt.x, keypt.pt.y));
    edge->setInformation(Eigen::Matrix2d::Identity() * inv_sigma_sq);
    edge->setVertex(0, transform_vtx);
    auto* huber = new graph::RobustKernelHuber();
    huber->setDelta(sqrt_chi_sq);
    edge->setRobustKernel(huber);
    return edge;
}

} // namespace

reproj_edge_pair::reproj_edge_pair(const std::shared_ptr<data::keyframe>& shot1, unsigned int idx1,
                                   const std::shared_ptr<data::landmark>& lm1,
                                   const std::shared_ptr<data::keyframe>& shot2, unsigned int idx2,
                                   const std::shared_ptr<data::landmark>& lm2, transform_vertex* transform_vtx,
                                   float sqrt_chi_sq)
    : shot1_(shot1), shot2_(shot2), idx1_(idx1), idx2_(static_cast<int>(idx2)), lm1_(lm1), lm2_(lm2) {
    // The landmarks are crossed: the keypoint of shot1 is paired with lm2's position, and below
    // the keypoint of shot2 with lm1's.
    auto forward = make_edge<perspective_forward_reproj_edge, equirectangular_forward_reproj_edge>(
        *shot1, idx1, lm2->get_pos_in_world(), transform_vtx, sqrt_chi_sq);
    auto backward = make_edge<perspective_backward_reproj_edge, equirectangular_backward_reproj_edge>(
        *shot2, idx2, lm1->get_pos_in_world(), transform_vtx, sqrt_chi_sq);
    // Released only after both edges exist, so an exception from the second make_edge still frees
    // the first.
    edge_12_ = forward.release();
    edge_21_ = backward.release();
}

void reproj_edge_pair::set_as_outlier() {
    // Both directions leave the optimisation together. Both pointers must be non-null here and in
    // is_outlier.
    edge_12_->setLevel(1);
    edge_21_->setLevel(1);
}

bool reproj_edge_pair::is_outlier() const {
    // One excluded direction is enough: levels 0 and 1 already make the pair an outlier.
    return edge_12_->level() != 0 || edge_21_->level() != 0;
}

} // namespace sim3
} // namespace internal
} // namespace optimize
} // namespace vslam
