#pragma once

#include <atomic>
#include <memory>
#include <unordered_set>
#include <vector>

#include <Eigen/Core>

#include "util/eigen_alloc_unord_map.h"

namespace vslam {
namespace data {
class keyframe;
class landmark;
struct marker;
}
namespace graph {
class SparseOptimizer;
}

namespace optimize {
namespace internal {
class landmark_vertex_container;
class marker_vertex_container;
namespace se3 {
class shot_vertex_container;
}
}

// Joint refinement of keyframe poses and landmark positions by their reprojection errors,
// the spanning-tree root held fixed.
class global_bundle_adjuster {
public:
    global_bundle_adjuster(unsigned int num_iter = 10, bool use_huber_kernel = true);
    virtual ~global_bundle_adjuster() = default;

    // Writes the results into the keyframes and landmarks unless the stop flag is raised
    // after the run.
    void optimize_for_initialization(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                                     const std::vector<std::shared_ptr<data::landmark>>& lms,
                                     const std::vector<std::shared_ptr<data::marker>>& markers,
                                     std::atomic<bool>* force_stop_flag = nullptr) const;

    // Over the keyframes and every landmark they see; the map is not touched. False, with
    // the out-parameters untouched, when the run was aborted through the stop flag.
    bool optimize(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                  std::unordered_set<unsigned int>& optimized_keyfrm_ids,
                  std::unordered_set<unsigned int>& optimized_landmark_ids,
                  eigen_alloc_unord_map<unsigned int, Eigen::Vector3d>& lm_to_pos_w_after_global_BA,
                  eigen_alloc_unord_map<unsigned int, Eigen::Matrix4d>& keyfrm_to_pose_cw_after_global_BA,
                  std::atomic<bool>* force_stop_flag = nullptr) const;

private:
    const unsigned int num_iter_;
    const bool use_huber_kernel_;
};

// Builds the graph into the optimiser and runs it; clears the flag of every landmark
// that got no edge.
void optimize_impl(graph::SparseOptimizer& optimizer, const std::vector<std::shared_ptr<data::keyframe>>& keyfrms,
                   const std::vector<std::shared_ptr<data::landmark>>& lms,
                   const std::vector<std::shared_ptr<data::marker>>& markers, std::vector<bool>& is_optimized_lm,
                   internal::se3::shot_vertex_container& keyfrm_vtx_container,
                   internal::landmark_vertex_container& lm_vtx_container,
                   internal::marker_vertex_container& marker_vtx_container, unsigned int num_iter,
                   bool use_huber_kernel, std::atomic<bool>* force_stop_flag);

} // namespace optimize
} // namespace vslam
