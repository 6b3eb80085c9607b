// The physical layout of a square fiducial marker: its side length and its four corners.
#pragma once

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>

#include "util/eigen_alloc_vector.h"

namespace vslam {
namespace marker_model {

class base {
public:
    explicit base(double width);
    virtual ~base();

    virtual nlohmann::json to_json() const;

    // Side length, in map units.
    double width_;
    // Corners in the marker's own frame (z = 0): top left, top right, bottom right, bottom left.
    eigen_alloc_vector<Eigen::Vector3d> model_corners_;
};

} // namespace marker_model
} // namespace vslam
