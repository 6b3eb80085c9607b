#include "module/loop_detector.h"

#include <algorithm>
#include <map>

#include <spdlog/spdlog.h>

#include "data/bow_database.h"
#include "data/bow_vocabulary_util.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "module/setting.h"

namespace vslam {
namespace module {

loop_detector::loop_detector(data::bow_database* bow_db, bowvoc::Vocabulary* bow_vocab, const YAML::Node& yaml_node,
                             bool fix_scale)
    : bow_db_(bow_db), bow_vocab_(bow_vocab), transform_optimizer_(fix_scale, 10), pose_optimizer_(4, 10),
      enabled_(read_setting<bool>(yaml_node, "enabled", true)), fix_scale_(fix_scale),
      num_final_matches_threshold_(read_setting<unsigned int>(yaml_node, "num_final_matches_threshold", 40)),
      min_continuity_(read_setting<unsigned int>(yaml_node, "min_continuity", 3)),
      reject_by_graph_distance_(read_setting<bool>(yaml_node, "reject_by_graph_distance", false)),
      min_distance_on_graph_(read_setting<unsigned int>(yaml_node, "min_distance_on_graph", 50)),
      num_matches_thr_(read_setting<unsigned int>(yaml_node, "num_matches_thr", 20)),
      num_matches_thr_robust_matcher_(read_setting<unsigned int>(yaml_node, "num_matches_thr_robust_matcher", 0)),
      num_optimized_inliers_thr_(read_setting<unsigned int>(yaml_node, "num_optimized_inliers_thr", 20)),
      top_n_covisibilities_to_search_(read_setting<unsigned int>(yaml_node, "top_n_covisibilities_to_search", 0)),
      Sim3_world_to_current_mat_(Eigen::Matrix4d::Identity()),
      use_fixed_seed_(read_setting<bool>(yaml_node, "use_fixed_seed", false)) {
    spdlog::debug("CONSTRUCT: loop_detector");
}

loop_detector::~loop_detector() {
    spdlog::debug("DESTRUCT: loop_detector");
}

bool loop_detector::detect_loop_candidates() {
    const bool found = detect_loop_candidates_impl();
    bow_db_->add_keyframe(current_keyframe_);
    return found;
}

bool loop_detector::detect_loop_candidates_impl() {
    if (!enabled_ || current_keyframe_->id_ < loop_correct_keyframe_id_ + 10) {
        return false;
    }
    const float min_score = compute_min_score_in_covisibilities(current_keyframe_);
    const auto rejected = keyframes_to_reject();
    const auto candidates = bow_db_->acquire_keyframes(current_keyframe_->bow_vector_, min_score, rejected);
    if (candidates.empty()) {
        continuity_record_.clear();
        return false;
    }
    auto record = find_continuously_detected_keyframe_sets(continuity_record_, candidates);
    loop_candidates_.clear();
    for (const auto& entry : record) {
        if (min_continuity_ <= entry.continuity) {
            loop_candidates_.insert(entry.lead_keyframe);
        }
    }
    continuity_record_ = std::move(record);
    if (0 < top_n_covisibilities_to_search_) {
        const candidate_set leads = loop_candidates_;
        for (const auto& lead : leads) {
            for (const auto& covis : lead->graph_node_->get_top_n_covisibilities(top_n_covisibilities_to_search_)) {
                if (!rejected.count(covis)) {
                    loop_candidates_.insert(covis);
                }
            }
        }
    }
    return !loop_candidates_.empty();
}

std::set<std::shared_ptr<data::keyframe>> loop_detector::keyframes_to_reject() const {
    std::set<std::shared_ptr<data::keyframe>> rejected;
    if (!reject_by_graph_distance_) {
        rejected = current_keyframe_->graph_node_->get_connected_keyframes();
        rejected.insert(current_keyframe_);
        return rejected;
    }
    // Depth first along spanning-tree and loop edges; a keyframe keeps the distance at which it
    // was first reached.
    std::vector<std::pair<std::shared_ptr<data::keyframe>, int>> stack;
    rejected.insert(current_keyframe_);
    stack.emplace_back(current_keyframe_, 0);
    const int bound = static_cast<int>(min_distance_on_graph_);
    while (!stack.empty()) {
        const auto [keyfrm, distance] = stack.back();
        stack.pop_back();
        if (!(distance + 1 < bound)) {
            continue;
        }
        std::vector<std::shared_ptr<data::keyframe>> next;
        if (auto parent = keyfrm->graph_node_->get_spanning_parent()) {
            next.push_back(parent);
        }
        for (const auto& k : keyfrm->graph_node_->get_loop_edges()) {
            next.push_back(k);
        }
        for (const auto& k : keyfrm->graph_node_->get_spanning_children()) {
            next.push_back(k);
        }
        for (const auto& k : next) {
            if (rejected.insert(k).second) {
                stack.emplace_back(k, distance + 1);
            }
        }
    }
    return rejected;
}

float loop_detector::compute_min_score_in_covisibilities(const std::shared_ptr<data::keyframe>& keyfrm) const {
    float min_score = 1.0f;
    for (const auto& covis : keyfrm->graph_node_->get_covisibilities()) {
        if (covis->will_be_erased()) {
            continue;
        }
        min_score = std::min(min_score, data::bow_vocabulary_util::score(bow_vocab_, keyfrm->bow_vector_,
                                                                         covis->bow_vector_));
    }
    return min_score;
}

std::list<keyframe_set> loop_detector::find_continuously_detected_keyframe_sets(
    const std::list<keyframe_set>& prev_record, const std::vector<std::shared_ptr<data::keyframe>>& candidates) const {
    std::map<std::set<std::shared_ptr<data::keyframe>>, bool> matched;
    for (const auto& entry : prev_record) {
        matched.emplace(entry.keyframes, false);
    }
    std::list<keyframe_set> record;
    for (const auto& candidate : candidates) {
        const auto expanded = candidate->graph_node_->get_connected_keyframes();
        bool continued = false;
        for (const auto& entry : prev_record) {
            bool& flag = matched[entry.keyframes];
            if (flag) {
                continue;
            }
            const bool overlaps = std::any_of(entry.keyframes.begin(), entry.keyframes.end(),
                                              [&expanded](const auto& k) { return expanded.count(k) > 0; });
            if (!overlaps) {
                continue;
            }
            record.push_back({expanded, candidate, entry.continuity + 1});
            flag = true;
            continued = true;
        }
        if (!continued) {
            record.push_back({expanded, candidate, 0});
        }
    }
    return record;
}

} // namespace module
} // namespace vslam
