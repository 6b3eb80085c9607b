// Places a lost frame in the map again: candidate keyframes are tried in order with 2D-3D
// matching, a PnP RANSAC pose, pose optimisation, projection refinement and the local map.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include <opencv2/core/types.hpp>
#include <yaml-cpp/yaml.h>

#include "camera/base.h"
#include "data/id_less.h"
#include "match/bow_tree.h"
#include "match/projection.h"
#include "match/robust.h"
#include "optimize/pose_optimizer.h"
#include "solve/pnp_solver.h"

namespace vslam {
namespace data {
class bow_database;
class frame;
class keyframe;
class landmark;
} // namespace data

namespace module {

class relocalizer {
public:
    relocalizer(double bow_match_lowe_ratio, double proj_match_lowe_ratio, double robust_match_lowe_ratio,
                unsigned int min_num_bow_matches, unsigned int min_num_valid_obs, bool use_fixed_seed);
    explicit relocalizer(const YAML::Node& yaml_node);
    virtual ~relocalizer();

    // Candidates from the BoW database; without any the frame is not touched.
    bool relocalize(data::bow_database* bow_db, data::frame& curr_frm);

    // The first candidate that passes every stage wins; when none does the pose-valid flag is cleared.
    bool reloc_by_candidates(data::frame& curr_frm, const std::vector<std::shared_ptr<data::keyframe>>& candidates,
                             bool use_robust_matcher = false);
    bool reloc_by_candidate(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate,
                            bool use_robust_matcher);

    bool relocalize_by_pnp_solver(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate,
                                  bool use_robust_matcher, std::vector<unsigned int>& inlier_indices,
                                  std::vector<std::shared_ptr<data::landmark>>& matched_landmarks) const;
    bool optimize_pose(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate,
                       std::vector<bool>& outlier_flags) const;
    bool refine_pose(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate,
                     const landmarks_by_id& already_found_landmarks) const;
    bool refine_pose_by_local_map(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate) const;

    // Keypoint indices, ascending, whose matched landmark is present and not marked for erasure.
    std::vector<unsigned int> extract_valid_indices(
        const std::vector<std::shared_ptr<data::landmark>>& landmarks) const;
    std::unique_ptr<solve::pnp_solver> setup_pnp_solver(const std::vector<unsigned int>& valid_indices,
                                                        const camera::bearings_t& bearings,
                                                        const std::vector<cv::KeyPoint>& keypoints,
                                                        const std::vector<std::shared_ptr<data::landmark>>& landmarks,
                                                        const std::vector<float>& scale_factors) const;

private:
    const unsigned int min_num_bow_matches_;
    const unsigned int min_num_valid_obs_;
    const match::bow_tree bow_matcher_;
    const match::projection proj_matcher_;
    const match::robust robust_matcher_;
    const optimize::pose_optimizer pose_optimizer_;
    const bool use_fixed_seed_;
};

} // namespace module
} // namespace vslam
