#pragma once

#include <memory>

#include <Eigen/Core>

#include "optimize/internal/se3/shot_vertex.h"
#include "optimize/internal/vertex_table.h"

namespace vslam {
namespace data {
class keyframe;
}

namespace optimize {
namespace internal {
namespace se3 {

// Creates the keyframes' pose vertices with ids from a counter shared across the
// containers of one graph.
class shot_vertex_container {
public:
    shot_vertex_container(const std::shared_ptr<unsigned int>& offset, unsigned int num_reserve = 50);
    virtual ~shot_vertex_container() = default;

    shot_vertex* create_vertex(unsigned int id, const Eigen::Matrix4d& pose_cw, bool is_constant);
    bool contains(const std::shared_ptr<data::keyframe>& keyfrm) const { return table_.contains(keyfrm); }
    // A keyframe without a vertex throws std::out_of_range.
    shot_vertex* get_vertex(const std::shared_ptr<data::keyframe>& keyfrm) const { return table_.get_vertex(keyfrm); }
    shot_vertex* get_vertex(unsigned int id) const { return table_.get_vertex(id); }

private:
    std::shared_ptr<unsigned int> offset_;
    vertex_table<data::keyframe, shot_vertex> table_;
};

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
