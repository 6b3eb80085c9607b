/*
 * Turns landmark positions into solver vertices and records each under its landmark id for later
 * lookup.
 */
#include "optimize/internal/landmark_vertex_container.h"

#include "data/landmark.h"

namespace vslam {
namespace optimize {
namespace internal {

landmark_vertex_container::landmark_vertex_container(const std::shared_ptr<unsigned int>& offset,
                                                     unsigned int num_reserve)
    : offset_(offset), table_(num_reserve) {}

landmark_vertex* landmark_vertex_container::create_vertex(unsigned int id, const Eigen::Vector3d& pos_w,
                                                          bool is_constant) {
    auto* vtx = new landmark_vertex();
    // The vertex id comes from the counter, not from the landmark: with the counter at 200,
    // landmark 7 gets vertex 200. Containers sharing the counter thus avoid clashing ids.
    vtx->setId(static_cast<int>((*offset_)++));
    vtx->setEstimate(pos_w);
    vtx->setFixed(is_constant);
    vtx->setMarginalized(true);
    table_.record(id, vtx);
    return vtx;
}

} // namespace internal
} // namespace optimize
} // namespace vslam
