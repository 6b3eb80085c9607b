/*
 * Makes pose vertices and files them by keyframe id, while their graph ids come from the shared
 * counter.
 */
#include "optimize/internal/se3/shot_vertex_container.h"

#include "data/keyframe.h"
#include "util/converter.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

shot_vertex_container::shot_vertex_container(const std::shared_ptr<unsigned int>& offset, unsigned int num_reserve)
    : offset_(offset), table_(num_reserve) {}

shot_vertex* shot_vertex_container::create_vertex(unsigned int id, const Eigen::Matrix4d& pose_cw, bool is_constant) {
    auto* vtx = new shot_vertex();
    // With the counter at 12, keyframe 7 gets graph id 12 and the counter moves to 13; the shared
    // counter keeps ids from colliding between containers.
    vtx->setId(static_cast<int>((*offset_)++));
    vtx->setEstimate(util::converter::to_g2o_SE3(pose_cw));
    vtx->setFixed(is_constant);
    table_.record(id, vtx);
    return vtx;
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
