// Taking keyframes and landmarks out of the map.
#include <spdlog/spdlog.h>

#include "data/bow_database.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"

namespace vslam {
namespace data {

void keyframe::prepare_for_erasing(map_database* map_db, bow_database* bow_db) {
    if (graph_node_->is_spanning_root()) {
        spdlog::warn("cannot erase the root node: {}", id_);
        return;
    }
    if (cannot_be_erased_) {
        return;
    }
    if (!graph_node_->get_spanning_parent()) {
        spdlog::warn("cannot erase a keyframe outside the spanning tree: {}", id_);
        return;
    }
    const auto self = shared_from_this();
    if (will_be_erased_.exchange(true)) {
        // Another thread has begun erasing it.
        return;
    }

    {
        std::lock_guard<std::mutex> lock(mtx_observations_);
        for (const auto& lm : landmarks_) {
            // A landmark held at two keypoints has left with the first.
            if (!lm || lm->will_be_erased() || !lm->is_observed_in_keyframe(self)) {
                continue;
            }
            lm->erase_observation(map_db, self);
            if (!lm->will_be_erased()) {
                lm->compute_descriptor();
                lm->update_mean_normal_and_obs_scale_variance();
            }
        }
    }

    graph_node_->erase_all_connections();
    graph_node_->recover_spanning_connections();

    const auto parent = graph_node_->get_spanning_parent();
    {
        std::lock_guard<std::mutex> lock(map_db->mtx_containers_);
        map_db->frame_statistics_.replace_reference_keyframe(self, parent);
    }
    map_db->erase_keyframe(self);
    bow_db->erase_keyframe(self);
}

void landmark::erase_observation(map_database* map_db, const std::shared_ptr<keyframe>& keyfrm) {
    {
        std::lock_guard<std::mutex> lock(mtx_observations_);
        const unsigned int idx = observations_.at(keyfrm);
        num_observations_ -= observation_weight(*keyfrm, idx);
        observations_.erase(keyfrm);
        has_valid_prediction_parameters_ = false;
        has_representative_descriptor_ = false;

        if (!observations_.empty()) {
            const auto ref_keyfrm = ref_keyfrm_.lock();
            if (!ref_keyfrm || ref_keyfrm->id_ == keyfrm->id_) {
                ref_keyfrm_ = observations_.begin()->first;
            }
            return;
        }
    }
    prepare_for_erasing(map_db);
}

void landmark::prepare_for_erasing(map_database* map_db) {
    observations_t observations;
    {
        std::lock_guard<std::mutex> lock(mtx_observations_);
        observations = observations_;
        observations_.clear();
        will_be_erased_.exchange(true);
    }
    for (const auto& keyfrm_idx : observations) {
        if (const auto keyfrm = keyfrm_idx.first.lock()) {
            keyfrm->erase_landmark_with_index(keyfrm_idx.second);
        }
    }
    map_db->erase_landmark(id_);
}

void landmark::replace(std::shared_ptr<landmark> lm, map_database* map_db) {
    if (lm->id_ == id_) {
        return;
    }
    const observations_t observations = get_observations();
    prepare_for_erasing(map_db);

    unsigned int num_observable;
    unsigned int num_observed;
    {
        std::lock_guard<std::mutex> lock(mtx_observations_);
        num_observable = num_observable_;
        num_observed = num_observed_;
    }
    for (const auto& keyfrm_idx : observations) {
        const auto keyfrm = keyfrm_idx.first.lock();
        if (!keyfrm || lm->is_observed_in_keyframe(keyfrm)) {
            continue;
        }
        lm->connect_to_keyframe(keyfrm, keyfrm_idx.second);
    }
    lm->increase_num_observed(num_observed);
    lm->increase_num_observable(num_observable);
}

} // namespace data
} // namespace vslam
