/*
 * Thins the map in two independent passes, both run under the global map mutex. Landmarks handed
 * in as fresh stay on a watch list until they are erased or outlive a probation counted in
 * keyframe ids. Keyframes are judged among the best covisibilities of the current one, by the
 * share of their observations that enough other keyframes repeat. Erasing goes through the
 * landmark's or keyframe's own prepare_for_erasing, which receives the databases stored here.
 */
#include "module/local_map_cleaner.h"

#include <mutex>

#include "camera/base.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"

namespace vslam {
namespace module {

namespace {

// Gives the fallback for a missing key, a null value, a value that does not convert to T, and a
// node that cannot be indexed by key. None of these cases throws a YAML exception to the caller.
template <typename T>
T read_or(const YAML::Node& node, const char* key, T fallback) {
    try {
        const YAML::Node value = node[key];
        if (!value.IsDefined() || value.IsNull()) {
            return fallback;
        }
        return value.as<T>();
    }
    catch (const YAML::Exception&) {
        return fallback;
    }
}

} // namespace

local_map_cleaner::local_map_cleaner(const YAML::Node& yaml_node, data::map_database* map_db,
                                     data::bow_database* bow_db)
    : map_db_(map_db),
      bow_db_(bow_db),
      redundant_obs_ratio_thr_(read_or<double>(yaml_node, "redundant_obs_ratio_thr", 0.9)),
      observed_ratio_thr_(read_or<double>(yaml_node, "observed_ratio_thr", 0.3)),
      num_reliable_keyfrms_(read_or<unsigned int>(yaml_node, "num_reliable_keyfrms", 2)),
      top_n_covisibilities_to_search_(read_or<unsigned int>(yaml_node, "top_n_covisibilities_to_search", 30)) {}

// Each watched landmark meets one of four outcomes: dropped because it is already flagged, erased
// for a low observed ratio, released as reliable, or kept for the next call. Only the second is
// counted.
unsigned int local_map_cleaner::remove_invalid_landmarks(const unsigned int cur_keyfrm_id) {
    // This std::mutex is not recursive, so nothing called while it is held may lock it again.
    std::lock_guard<std::mutex> lock(data::map_database::mtx_database_);
    unsigned int num_removed = 0;
    auto iter = fresh_landmarks_.begin();
    while (iter != fresh_landmarks_.end()) {
        const auto& lm = *iter;
        if (lm->will_be_erased()) {
            iter = fresh_landmarks_.erase(iter);
        }
        else if (static_cast<double>(lm->get_observed_ratio()) < observed_ratio_thr_) {
            // Must come before the list erase: lm is a reference into the list node, and the erase
            // destroys that node.
            lm->prepare_for_erasing(map_db_);
            iter = fresh_landmarks_.erase(iter);
            ++num_removed;
        }
        else if (lm->first_keyfrm_id_ + num_reliable_keyfrms_ < cur_keyfrm_id) {
            iter = fresh_landmarks_.erase(iter);
        }
        else {
            ++iter;
        }
    }
    return num_removed;
}

// A negative ratio threshold or a search count of 0 turns this pass off.
unsigned int local_map_cleaner::remove_redundant_keyframes(const std::shared_ptr<data::keyframe>& cur_keyfrm) const {
    if (redundant_obs_ratio_thr_ < 0.0 || top_n_covisibilities_to_search_ == 0) {
        return 0;
    }
    // The newest keyframes are kept whatever their redundancy.
    constexpr unsigned int num_newest_kept = 2;
    std::lock_guard<std::mutex> lock(data::map_database::mtx_database_);
    unsigned int num_removed = 0;
    for (const auto& covisibility :
         cur_keyfrm->graph_node_->get_top_n_covisibilities(top_n_covisibilities_to_search_)) {
        if (covisibility->graph_node_->is_spanning_root()) {
            continue;
        }
        // With current id 20 this keeps 18, 19 and 20, while 17 can be erased. The bound is added
        // on the right rather than subtracted from the current id, since unsigned 1 - 2 would wrap
        // to a huge value.
        if (covisibility->id_ <= cur_keyfrm->id_ && cur_keyfrm->id_ <= covisibility->id_ + num_newest_kept) {
            continue;
        }
        unsigned int num_valid_obs = 0;
        unsigned int num_redundant_obs = 0;
        count_redundant_observations(covisibility, num_valid_obs, num_redundant_obs);
        // Without this test 0/0 would give NaN, the comparison below would be false, and a
        // keyframe with nothing to judge would go on to be erased.
        if (num_valid_obs == 0) {
            continue;
        }
        // With the default threshold of 0.9, 19 redundant of 20 valid observations (0.95) lead to
        // erasure, and 17 of 20 (0.85) do not.
        const float ratio = static_cast<float>(num_redundant_obs) / static_cast<float>(num_valid_obs);
        if (static_cast<double>(ratio) < redundant_obs_ratio_thr_) {
            continue;
        }
        // Copied before the keyframe is erased, so the loop below can still reach the landmarks it
        // held and refresh those left without a descriptor or prediction parameters.
        const auto landmarks = covisibility->get_landmarks();
        covisibility->prepare_for_erasing(map_db_, bow_db_);
        for (const auto& lm : landmarks) {
            if (!lm || lm->will_be_erased()) {
                continue;
            }
            if (!lm->has_representative_descriptor()) {
                lm->compute_descriptor();
            }
            if (!lm->has_valid_prediction_parameters()) {
                lm->update_mean_normal_and_obs_scale_variance();
            }
        }
        ++num_removed;
    }
    return num_removed;
}

// Overwrites both counters, so callers need not clear them. Takes no lock itself;
// remove_redundant_keyframes calls it with the map mutex held.
void local_map_cleaner::count_redundant_observations(const std::shared_ptr<data::keyframe>& keyfrm,
                                                     unsigned int& num_valid_obs,
                                                     unsigned int& num_redundant_obs) const {
    // An observation is redundant once this many other keyframes see it at a similar or finer level.
    constexpr unsigned int num_redundant_observers = 3;
    num_valid_obs = 0;
    num_redundant_obs = 0;
    const auto landmarks = keyfrm->get_landmarks();
    for (unsigned int idx = 0; idx < landmarks.size(); ++idx) {
        const auto& lm = landmarks[idx];
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        if (keyfrm->depth_is_available()) {
            const float depth = keyfrm->observation_.depths_.at(idx);
            // For cameras with depth, observations with a negative depth or beyond the threshold
            // count neither as valid nor as redundant.
            if (depth < 0.0f || depth > keyfrm->camera_->depth_threshold_) {
                continue;
            }
        }
        ++num_valid_obs;
        // The keyframe's own observation is part of this number, so at least 4 are needed for 3
        // others. The test saves the walk over the observers.
        if (lm->num_observations() <= num_redundant_observers) {
            continue;
        }
        const int scale_level = keyfrm->observation_.undistorted_keypoints_.at(idx).octave;
        unsigned int num_observers = 0;
        for (const auto& obs : lm->get_observations()) {
            const auto other = obs.first.lock();
            if (!other || other->id_ == keyfrm->id_) {
                continue;
            }
            const int other_level = other->observation_.undistorted_keypoints_.at(obs.second).octave;
            // A lower octave is a finer level. For a keypoint at octave 2, observers at octave 3
            // or below count, and one at octave 4 does not.
            if (other_level <= scale_level + 1) {
                ++num_observers;
                if (num_observers >= num_redundant_observers) {
                    break;
                }
            }
        }
        if (num_observers >= num_redundant_observers) {
            ++num_redundant_obs;
        }
    }
}

} // namespace module
} // namespace vslam
