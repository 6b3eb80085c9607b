/*
 * Extends the square marker of the base class with two dictionary numbers and writes them out as
 * JSON.
 */
#include "marker_model/aruco.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace vslam {
namespace marker_model {

aruco::aruco(double width, int marker_size, int max_markers)
    : base(width), marker_size_(marker_size), max_markers_(max_markers) {
    spdlog::debug("CONSTRUCT: marker_model::aruco");
}

aruco::~aruco() {
    spdlog::debug("DESTRUCT: marker_model::aruco");
}

// Builds the whole object without calling the base version, so a field added there must be
// repeated here.
nlohmann::json aruco::to_json() const {
    return {{"width", width_}, {"marker_size", marker_size_}, {"max_markers", max_markers_}};
}

} // namespace marker_model
} // namespace vslam
