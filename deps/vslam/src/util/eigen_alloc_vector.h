#pragma once

#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>

namespace vslam {

// A vector of fixed-size Eigen values with the alignment they need.
template <typename T>
using eigen_alloc_vector = std::vector<T, Eigen::aligned_allocator<T>>;

} // namespace vslam
