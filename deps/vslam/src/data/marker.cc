#include "data/marker.h"

namespace vslam {
namespace data {

marker::marker(const eigen_alloc_vector<Eigen::Vector3d>& corners_pos_w, unsigned int id,
               const std::shared_ptr<marker_model::base>& marker_model)
    : corners_pos_w(corners_pos_w), id(id), marker_model(marker_model) {}

} // namespace data
} // namespace vslam
