/*
 * Derives the marker's corners from its side length once, at construction; changing width_ later
 * does not move them.
 */
#include "marker_model/base.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace vslam {
namespace marker_model {

base::base(double width) : width_(width) {
    const double half = width / 2.0;
    // A width of 0.2 puts the corners at plus and minus 0.1 around the origin.
    model_corners_ = {Eigen::Vector3d(-half, half, 0.0), Eigen::Vector3d(half, half, 0.0),
                    Eigen::Vector3d(half, -half, 0.0), Eigen::Vector3d(-half, -half, 0.0)};
    spdlog::debug("CONSTRUCT: marker_model::base");
}

base::~base() {
    spdlog::debug("DESTRUCT: marker_model::base");
}

nlohmann::json base::to_json() const {
    return {{"width", width_}};
}

} // namespace marker_model
} // namespace vslam
