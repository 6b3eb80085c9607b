/*
 * Works from a snapshot of the frame's landmarks, which are followed to the keyframes observing
 * them and from there through the graph to further keyframes. The landmarks of all these keyframes
 * are then gathered, each once. The keyframe search has to run before the landmark search, which
 * reads its result; acquire_local_map keeps that order. Sets of ids passed between the steps
 * prevent duplicates.
 */
#include "module/local_map_updater.h"

#include "data/frame.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"

namespace vslam {
namespace module {

// The landmark list is copied into a member, so landmarks added to the frame afterwards do not
// show up here.
local_map_updater::local_map_updater(const data::frame& curr_frm, unsigned int max_num_local_keyfrms)
    : frm_lms_(curr_frm.get_landmarks()), num_keypts_(curr_frm.observation_.num_keypoints_),
      max_num_local_keyfrms_(max_num_local_keyfrms) {}

bool local_map_updater::acquire_local_map() {
    const bool found = find_local_keyframes();
    find_local_landmarks();
    return found;
}

// Each landmark adds one vote to every keyframe observing it: a keyframe that sees 12 of the
// frame's landmarks ends with 12. Observers that no longer exist fail to lock and are skipped.
local_map_updater::keyframe_to_num_shared_lms_t local_map_updater::count_num_shared_lms() const {
    keyframe_to_num_shared_lms_t counts;
    for (unsigned int idx = 0; idx < num_keypts_; ++idx) {
        const auto& lm = frm_lms_.at(idx);
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        for (const auto& obs : lm->get_observations()) {
            if (auto keyfrm = obs.first.lock()) {
                ++counts[keyfrm];
            }
        }
    }
    return counts;
}

bool local_map_updater::find_local_keyframes() {
    const auto counts = count_num_shared_lms();
    if (counts.empty()) {
        return false;
    }
    std::unordered_set<unsigned int> already_found_ids;
    const auto first = find_first_local_keyframes(counts, already_found_ids);
    const auto second = find_second_local_keyframes(first, already_found_ids);
    local_keyfrms_ = first;
    local_keyfrms_.insert(local_keyfrms_.end(), second.begin(), second.end());
    return true;
}

// Takes each counted keyframe that is not flagged for erasing, without any limit on their number.
// It also records their ids for the second search and sets nearest_covisibility_; on a tie the
// keyframe visited first wins, as the comparison is strict.
std::vector<std::shared_ptr<data::keyframe>> local_map_updater::find_first_local_keyframes(
    const keyframe_to_num_shared_lms_t& keyfrm_to_num_shared_lms, std::unordered_set<unsigned int>& already_found_ids) {
    std::vector<std::shared_ptr<data::keyframe>> first;
    unsigned int max_num_shared_lms = 0;
    for (const auto& entry : keyfrm_to_num_shared_lms) {
        const auto& keyfrm = entry.first;
        if (keyfrm->will_be_erased()) {
            continue;
        }
        first.push_back(keyfrm);
        already_found_ids.insert(keyfrm->id_);
        if (entry.second > max_num_shared_lms) {
            max_num_shared_lms = entry.second;
            nearest_covisibility_ = keyfrm;
        }
    }
    return first;
}

// Lets each first keyframe add at most three more: one covisibility, one spanning child and its
// spanning parent. Nothing is added when the first keyframes alone exceed the limit.
std::vector<std::shared_ptr<data::keyframe>> local_map_updater::find_second_local_keyframes(
    const std::vector<std::shared_ptr<data::keyframe>>& first_local_keyframes,
    std::unordered_set<unsigned int>& already_found_ids) const {
    std::vector<std::shared_ptr<data::keyframe>> second;
    if (first_local_keyframes.empty() || first_local_keyframes.size() > max_num_local_keyfrms_) {
        return second;
    }
    // Returns true only if the keyframe was new and has been added, which is what ends the
    // neighbour and child loops below. The null test also covers a missing parent.
    const auto take = [&](const std::shared_ptr<data::keyframe>& keyfrm) {
        if (!keyfrm || keyfrm->will_be_erased() || already_found_ids.count(keyfrm->id_)) {
            return false;
        }
        second.push_back(keyfrm);
        already_found_ids.insert(keyfrm->id_);
        return true;
    };
    for (std::size_t i = 0; i < first_local_keyframes.size(); ++i) {
        // Checked once per first keyframe, so the total may pass the limit slightly: with a limit
        // of 60 and 60 reached, the next round can still bring it to 63.
        if (i > 0 && first_local_keyframes.size() + second.size() > max_num_local_keyfrms_) {
            break;
        }
        const auto& node = first_local_keyframes[i]->graph_node_;
        for (const auto& neighbor : node->get_top_n_covisibilities(10)) {
            if (take(neighbor)) {
                break;
            }
        }
        for (const auto& child : node->get_spanning_children()) {
            if (take(child)) {
                break;
            }
        }
        take(node->get_spanning_parent());
    }
    return second;
}

bool local_map_updater::find_local_landmarks() {
    local_lms_.clear();
    local_lms_.reserve(50 * local_keyfrms_.size());
    // Seeded with the frame's own landmarks, which keeps them out of local_lms_.
    std::unordered_set<unsigned int> already_found_ids;
    for (unsigned int idx = 0; idx < num_keypts_; ++idx) {
        const auto& lm = frm_lms_.at(idx);
        if (lm && !lm->will_be_erased()) {
            already_found_ids.insert(lm->id_);
        }
    }
    for (const auto& keyfrm : local_keyfrms_) {
        for (const auto& lm : keyfrm->get_landmarks()) {
            // The insert tests and records the id in one step. It stands last so that ids of
            // flagged landmarks are not recorded.
            if (!lm || lm->will_be_erased() || !already_found_ids.insert(lm->id_).second) {
                continue;
            }
            local_lms_.push_back(lm);
        }
    }
    return true;
}

} // namespace module
} // namespace vslam
