#pragma once

#include <memory>

namespace vslam {
namespace data {
class keyframe;
}

// Orders weak keyframe references by keyframe id; a live keyframe comes before one that is gone,
// and keyframes that are gone compare equal.
struct id_less {
    bool operator()(const std::weak_ptr<data::keyframe>& lhs, const std::weak_ptr<data::keyframe>& rhs) const;
};

} // namespace vslam
