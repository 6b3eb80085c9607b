#pragma once

#include <list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <yaml-cpp/yaml.h>

#include "data/id_less.h"
#include "graph/sim3.h"
#include "optimize/pose_optimizer.h"
#include "optimize/transform_optimizer.h"

namespace bowvoc {
class Vocabulary;
}

namespace vslam {
namespace data {
class keyframe;
class landmark;
class bow_database;
} // namespace data

namespace module {

// One place detected by a BoW query: the hit and its covisibility neighbourhood.
struct keyframe_set {
    keyframes_by_id keyframes;
    std::shared_ptr<data::keyframe> lead_keyframe;
    unsigned int continuity = 0;
};

// Finds earlier keyframes that look like the current one, and keeps those whose place has
// come back for several consecutive keyframes as loop candidates.
class loop_detector {
public:
    using candidate_set = std::set<std::shared_ptr<data::keyframe>, id_less>;

    // A scalar in place of the section throws YAML::BadSubscript.
    loop_detector(data::bow_database* bow_db, bowvoc::Vocabulary* bow_vocab, const YAML::Node& yaml_node,
                  bool fix_scale);
    ~loop_detector();

    void set_current_keyframe(const std::shared_ptr<data::keyframe>& keyfrm) { current_keyframe_ = keyfrm; }
    // Whether there are candidates to validate; the current keyframe then joins the BoW database.
    bool detect_loop_candidates();
    // Whether a candidate passed the geometric test; the selected candidate, the Sim3 and
    // the matched landmarks are then read through the accessors. Candidates other than the
    // selected one may be culled again.
    bool validate_candidates();
    std::pair<candidate_set::iterator, bool> add_loop_candidate(const std::shared_ptr<data::keyframe>& keyfrm) {
        return loop_candidates_.insert(keyfrm);
    }

    std::shared_ptr<data::keyframe> get_selected_candidate_keyframe() const { return selected_candidate_; }
    graph::Sim3 get_Sim3_world_to_current() const { return Sim3_world_to_current_; }
    std::vector<std::shared_ptr<data::landmark>> current_matched_landmarks_observed_in_candidate() const {
        return matched_landmarks_in_candidate_;
    }
    std::vector<std::shared_ptr<data::landmark>> current_matched_landmarks_observed_in_candidate_covisibilities()
        const {
        return landmarks_near_candidate_;
    }
    void set_loop_correct_keyframe_id(unsigned int id) { loop_correct_keyframe_id_ = id; }
    // Forgets the candidates and the continuity record, whose keyframes belong to a map that
    // was cleared.
    void clear_candidates() {
        continuity_record_.clear();
        loop_candidates_.clear();
    }

    // Walked in keyframe-id order.
    const candidate_set& loop_candidates() const { return loop_candidates_; }
    const std::list<keyframe_set>& continuity_record() const { return continuity_record_; }

    float compute_min_score_in_covisibilities(const std::shared_ptr<data::keyframe>& keyfrm) const;
    std::list<keyframe_set> find_continuously_detected_keyframe_sets(
        const std::list<keyframe_set>& prev_record,
        const std::vector<std::shared_ptr<data::keyframe>>& candidates) const;

    // The first candidate, in set order, that passes matching, PnP, the three pose stages,
    // the scale measurement and the Sim3 optimisation. matched_lms gets one entry per
    // keypoint of the current keyframe. A failure at stage 3 ends the search.
    bool select_loop_candidate_via_Sim3(const candidate_set& candidates, std::shared_ptr<data::keyframe>& selected,
                                        graph::Sim3& Sim3_world_to_curr,
                                        std::vector<std::shared_ptr<data::landmark>>& matched_lms) const;

private:
    bool detect_loop_candidates_impl();
    bool validate_candidates_impl();
    keyframes_by_id keyframes_to_reject() const;

    data::bow_database* bow_db_;
    bowvoc::Vocabulary* bow_vocab_;
    optimize::transform_optimizer transform_optimizer_;
    optimize::pose_optimizer pose_optimizer_;
    bool enabled_;
    bool fix_scale_;
    unsigned int num_final_matches_threshold_;
    unsigned int min_continuity_;
    bool reject_by_graph_distance_;
    unsigned int min_distance_on_graph_;
    unsigned int num_matches_thr_;
    unsigned int num_matches_thr_robust_matcher_;
    unsigned int num_optimized_inliers_thr_;
    unsigned int top_n_covisibilities_to_search_;
    std::shared_ptr<data::keyframe> current_keyframe_;
    std::shared_ptr<data::keyframe> selected_candidate_;
    std::list<keyframe_set> continuity_record_;
    candidate_set loop_candidates_;
    std::vector<std::shared_ptr<data::landmark>> matched_landmarks_in_candidate_;
    std::vector<std::shared_ptr<data::landmark>> landmarks_near_candidate_;
    Eigen::Matrix4d Sim3_world_to_current_mat_;
    graph::Sim3 Sim3_world_to_current_;
    unsigned int loop_correct_keyframe_id_ = 0;
    bool use_fixed_seed_;
};

// d2 / d1 of a landmark pair seen by the current keyframe: the candidate-side landmark at
// distance d1 through the candidate-based pose, the current keyframe's own at d2 through
// its pose; 0 unless their directions lie within 0.5 degrees.
float scale_ratio_if_aligned(const Eigen::Matrix4d& pose_cw_cand, const Eigen::Vector3d& pos_w_cand,
                             const Eigen::Matrix3d& rot_cw_curr, const Eigen::Vector3d& trans_cw_curr,
                             const Eigen::Vector3d& pos_w_curr);
// The lower middle element of the sorted ratios; the list must not be empty.
float median_scale(std::vector<float> scales);

} // namespace module
} // namespace vslam
