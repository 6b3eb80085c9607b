#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>

#include "util/eigen_alloc_vector.h"

namespace vslam {
namespace marker_model {
class base;
}

namespace data {

class keyframe;

// A fiducial marker of the map: its corners in world coordinates and the keyframes that see it.
struct marker {
    marker(const eigen_alloc_vector<Eigen::Vector3d>& corners_pos_w, unsigned int id,
           const std::shared_ptr<marker_model::base>& marker_model);

    eigen_alloc_vector<Eigen::Vector3d> corners_pos_w;
    unsigned int id;
    std::shared_ptr<marker_model::base> marker_model;
    std::vector<std::shared_ptr<keyframe>> observing_keyframes;
};

} // namespace data
} // namespace vslam
