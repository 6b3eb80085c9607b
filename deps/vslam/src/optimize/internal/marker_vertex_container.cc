/*
 * Turns the corners of a marker into separate point vertices and returns them to the caller,
 * keeping no table of its own.
 */
#include "optimize/internal/marker_vertex_container.h"

#include "data/marker.h"

namespace vslam {
namespace optimize {
namespace internal {

marker_vertex_container::marker_vertex_container(const std::shared_ptr<unsigned int>& offset,
                                                 unsigned int /*num_reserve*/)
    : offset_(offset) {}

std::vector<landmark_vertex*> marker_vertex_container::create_vertices(const std::shared_ptr<data::marker>& mkr,
                                                                       bool is_constant) {
    std::vector<landmark_vertex*> vertices;
    vertices.reserve(mkr->corners_pos_w.size());
    // Vertices follow the order of corners_pos_w, so index k in the result is corner k. Four
    // corners with the counter at 10 take ids 10 to 13 and leave it at 14.
    for (const auto& corner : mkr->corners_pos_w) {
        auto* vtx = new landmark_vertex();
        vtx->setId(static_cast<int>((*offset_)++));
        vtx->setEstimate(corner);
        vtx->setFixed(is_constant);
        vtx->setMarginalized(true);
        vertices.push_back(vtx);
    }
    return vertices;
}

} // namespace internal
} // namespace optimize
} // namespace vslam
