// The local map of one frame: keyframes sharing its landmarks, a few of their graph
// neighbours, the keyframe sharing the most, and the landmarks the frame does not hold.
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/id_less.h"

namespace vslam {
namespace data {
class frame;
class keyframe;
class landmark;
} // namespace data

namespace module {

class local_map_updater {
public:
    using keyframe_to_num_shared_lms_t = keyframe_map<unsigned int>;

    local_map_updater(const data::frame& curr_frm, unsigned int max_num_local_keyfrms);

    // False when no keyframe shares a landmark with the frame; the landmarks are collected either way.
    bool acquire_local_map();

    std::vector<std::shared_ptr<data::keyframe>> get_local_keyframes() const { return local_keyfrms_; }
    std::vector<std::shared_ptr<data::landmark>> get_local_landmarks() const { return local_lms_; }
    std::shared_ptr<data::keyframe> get_nearest_covisibility() const { return nearest_covisibility_; }

    bool find_local_keyframes();
    bool find_local_landmarks();
    keyframe_to_num_shared_lms_t count_num_shared_lms() const;
    std::vector<std::shared_ptr<data::keyframe>> find_first_local_keyframes(
        const keyframe_to_num_shared_lms_t& keyfrm_to_num_shared_lms,
        std::unordered_set<unsigned int>& already_found_ids);
    std::vector<std::shared_ptr<data::keyframe>> find_second_local_keyframes(
        const std::vector<std::shared_ptr<data::keyframe>>& first_local_keyframes,
        std::unordered_set<unsigned int>& already_found_ids) const;

private:
    const std::vector<std::shared_ptr<data::landmark>> frm_lms_;
    const unsigned int num_keypts_;
    const unsigned int max_num_local_keyfrms_;
    std::vector<std::shared_ptr<data::keyframe>> local_keyfrms_;
    std::vector<std::shared_ptr<data::landmark>> local_lms_;
    std::shared_ptr<data::keyframe> nearest_covisibility_;
};

} // namespace module
} // namespace vslam
