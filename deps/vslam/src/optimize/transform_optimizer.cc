/*
 * Refines one similarity between two keyframes in two stages, using a pair of opposite
 * reprojection edges for each landmark match. A short first stage exposes bad matches, which are
 * cleared in the caller's list and marked as outliers; the second stage runs on what is left and
 * is checked once more. All edges hang on a single transform_vertex, which carries copies of both
 * keyframe poses, so the poses themselves stay as they are.
 */
#include "optimize/transform_optimizer.h"

#include <cmath>

#include "data/keyframe.h"
#include "data/landmark.h"
#include "graph/sparse_optimizer.h"
#include "optimize/internal/sim3/reproj_edge_pair.h"
#include "optimize/internal/sim3/transform_vertex.h"

namespace vslam {
namespace optimize {

namespace {

constexpr unsigned int min_num_inliers = 10;

} // namespace

transform_optimizer::transform_optimizer(bool fix_scale, unsigned int num_iter)
    : fix_scale_(fix_scale), num_iter_(num_iter) {}

transform_optimizer::~transform_optimizer() = default;

unsigned int transform_optimizer::optimize(const std::shared_ptr<data::keyframe>& shot1,
                                           const std::shared_ptr<data::keyframe>& shot2,
                                           std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_shot2,
                                           graph::Sim3& sim3_12, float chi_sq) const {
    graph::SparseOptimizer optimizer;

    auto* transform_vtx = new internal::sim3::transform_vertex();
    transform_vtx->setId(0);
    transform_vtx->setEstimate(sim3_12);
    transform_vtx->setFixed(false);
    transform_vtx->fix_scale_ = fix_scale_;
    transform_vtx->rot_cw_1_ = shot1->get_rot_cw();
    transform_vtx->trans_cw_1_ = shot1->get_trans_cw();
    transform_vtx->rot_cw_2_ = shot2->get_rot_cw();
    transform_vtx->trans_cw_2_ = shot2->get_trans_cw();
    optimizer.addVertex(transform_vtx);

    const auto num_matches = static_cast<unsigned int>(matched_lms_in_shot2.size());
    std::vector<internal::sim3::reproj_edge_pair> edge_pairs;
    edge_pairs.reserve(num_matches);
    const auto lms_in_shot1 = shot1->get_landmarks();
    // chi_sq is compared with squared errors, while the edges take its root, a bound on the error
    // itself: 10 becomes about 3.16.
    const float sqrt_chi_sq = std::sqrt(chi_sq);
    unsigned int num_valid_matches = 0;
    for (unsigned int idx1 = 0; idx1 < num_matches; ++idx1) {
        const auto& lm2 = matched_lms_in_shot2.at(idx1);
        if (!lm2) {
            continue;
        }
        const auto& lm1 = lms_in_shot1.at(idx1);
        if (!lm1) {
            continue;
        }
        if (lm1->will_be_erased() || lm2->will_be_erased()) {
            continue;
        }
        const int idx2 = lm2->get_index_in_keyframe(shot2);
        // A negative index means there is no keypoint of shot2 to measure against. Matches skipped
        // in this loop stay in the caller's list, so its non-null entries can outnumber the
        // returned inliers.
        if (idx2 < 0) {
            continue;
        }
        internal::sim3::reproj_edge_pair pair(shot1, idx1, lm1, shot2, static_cast<unsigned int>(idx2), lm2,
                                              transform_vtx, sqrt_chi_sq);
        optimizer.addEdge(pair.edge_12_);
        optimizer.addEdge(pair.edge_21_);
        edge_pairs.push_back(pair);
        ++num_valid_matches;
    }

    optimizer.initializeOptimization(0);
    optimizer.optimize(5);

    unsigned int num_outliers = 0;
    for (auto& pair : edge_pairs) {
        // Strictly below the threshold in both directions, the backward edge looked at
        // only when the forward one passes.
        if (pair.edge_12_->chi2() < chi_sq && pair.edge_21_->chi2() < chi_sq) {
            continue;
        }
        matched_lms_in_shot2.at(pair.idx1_) = nullptr;
        pair.set_as_outlier();
        ++num_outliers;
    }
    // With 14 valid matches and 5 outliers, 9 remain and the result is 0. The matches cleared
    // above stay cleared on this path.
    if (num_valid_matches - num_outliers < min_num_inliers) {
        return 0;
    }

    // Needed to select the edges again without the pairs just marked as outliers.
    optimizer.initializeOptimization(0);
    optimizer.optimize(static_cast<int>(num_iter_));

    unsigned int num_inliers = 0;
    for (auto& pair : edge_pairs) {
        if (pair.is_outlier()) {
            continue;
        }
        // Here a chi-square equal to chi_sq still passes, unlike in the first stage. The pair is
        // not marked as an outlier, as no further run follows.
        if (chi_sq < pair.edge_12_->chi2() || chi_sq < pair.edge_21_->chi2()) {
            matched_lms_in_shot2.at(pair.idx1_) = nullptr;
            continue;
        }
        ++num_inliers;
    }

    // The minimum of 10 is not checked again, so S12 is written here even when the second check
    // leaves fewer.
    sim3_12 = transform_vtx->estimate();
    return num_inliers;
}

} // namespace optimize
} // namespace vslam
