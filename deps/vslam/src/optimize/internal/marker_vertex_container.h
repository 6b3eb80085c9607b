#pragma once

#include <memory>
#include <vector>

#include "optimize/internal/landmark_vertex.h"

namespace vslam {
namespace data {
struct marker;
}

namespace optimize {
namespace internal {

// Creates one marginalised point vertex per marker corner, ids from the shared counter.
class marker_vertex_container {
public:
    marker_vertex_container(const std::shared_ptr<unsigned int>& offset, unsigned int num_reserve = 50);
    virtual ~marker_vertex_container() = default;

    std::vector<landmark_vertex*> create_vertices(const std::shared_ptr<data::marker>& mkr, bool is_constant);

private:
    std::shared_ptr<unsigned int> offset_;
};

} // namespace internal
} // namespace optimize
} // namespace vslam
