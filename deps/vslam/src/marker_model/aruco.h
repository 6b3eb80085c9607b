// A marker model of the ArUco kind: the dictionary's marker size and number of markers.
#pragma once

#include "marker_model/base.h"

namespace vslam {
namespace marker_model {

class aruco : public base {
public:
    aruco(double width, int marker_size, int max_markers);
    ~aruco() override;

    nlohmann::json to_json() const override;

    int marker_size_;
    int max_markers_;
};

} // namespace marker_model
} // namespace vslam
