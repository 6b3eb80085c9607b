#pragma once

#include <memory>

#include <Eigen/Core>

#include "optimize/internal/landmark_vertex.h"
#include "optimize/internal/vertex_table.h"

namespace vslam {
namespace data {
class landmark;
}

namespace optimize {
namespace internal {

// Creates the landmarks' point vertices, marginalised, with ids from the shared counter.
class landmark_vertex_container {
public:
    landmark_vertex_container(const std::shared_ptr<unsigned int>& offset, unsigned int num_reserve = 200);
    virtual ~landmark_vertex_container() = default;

    landmark_vertex* create_vertex(unsigned int id, const Eigen::Vector3d& pos_w, bool is_constant);
    bool contains(const std::shared_ptr<data::landmark>& lm) const { return table_.contains(lm); }
    // A landmark without a vertex throws std::out_of_range.
    landmark_vertex* get_vertex(const std::shared_ptr<data::landmark>& lm) const { return table_.get_vertex(lm); }
    landmark_vertex* get_vertex(unsigned int id) const { return table_.get_vertex(id); }

private:
    std::shared_ptr<unsigned int> offset_;
    vertex_table<data::landmark, landmark_vertex> table_;
};

} // namespace internal
} // namespace optimize
} // namespace vslam
