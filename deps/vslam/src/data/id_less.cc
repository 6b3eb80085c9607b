/*
 * Locks each reference before comparing, so a key's rank in a container changes once its keyframe
 * is gone.
 */
#include "data/id_less.h"

#include "data/keyframe.h"

namespace vslam {

bool id_less::operator()(const std::weak_ptr<data::keyframe>& lhs, const std::weak_ptr<data::keyframe>& rhs) const {
    const auto lhs_keyfrm = lhs.lock();
    if (!lhs_keyfrm) {
        return false;
    }
    const auto rhs_keyfrm = rhs.lock();
    if (!rhs_keyfrm) {
        return true;
    }
    return lhs_keyfrm->id_ < rhs_keyfrm->id_;
}

} // namespace vslam
