// Pairs features of two views that the vocabulary put under the same node, without a pose.
#pragma once

#include <memory>
#include <vector>

#include "match/base.h"

namespace vslam {
namespace data {
class frame;
class keyframe;
class landmark;
} // namespace data

namespace match {

class bow_tree : public base {
public:
    using base::base;
    ~bow_tree() override = default;

    // One entry per keypoint of the frame: the keyframe landmark paired with it, or null.
    unsigned int match_frame_and_keyframe(const std::shared_ptr<data::keyframe>& keyfrm, data::frame& frm,
                                          std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_frm) const;

    // One entry per keypoint of keyframe 1: the landmark of keyframe 2 paired with it, or null.
    unsigned int match_keyframes(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                 const std::shared_ptr<data::keyframe>& keyfrm_2,
                                 std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm_1) const;
};

} // namespace match
} // namespace vslam
