#pragma once

#include <map>
#include <memory>
#include <set>

namespace vslam {
namespace data {
class keyframe;
class landmark;
} // namespace data

// Orders weak keyframe references by keyframe id; a live keyframe comes before one that is gone,
// and keyframes that are gone compare equal.
struct id_less {
    bool operator()(const std::weak_ptr<data::keyframe>& lhs, const std::weak_ptr<data::keyframe>& rhs) const;
};

// Orders keyframes or landmarks by id, null first: what is iterated in this order does not hang on
// where the objects were allocated, so a run repeats.
struct id_order {
    template <typename T>
    bool operator()(const std::shared_ptr<T>& lhs, const std::shared_ptr<T>& rhs) const {
        if (!lhs || !rhs) {
            return !lhs && rhs;
        }
        return lhs->id_ < rhs->id_;
    }
};

using keyframes_by_id = std::set<std::shared_ptr<data::keyframe>, id_order>;
using landmarks_by_id = std::set<std::shared_ptr<data::landmark>, id_order>;
template <typename V>
using keyframe_map = std::map<std::shared_ptr<data::keyframe>, V, id_order>;
template <typename V>
using landmark_map = std::map<std::shared_ptr<data::landmark>, V, id_order>;

} // namespace vslam
