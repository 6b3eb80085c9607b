#pragma once

#include <functional>
#include <unordered_map>

#include <Eigen/Core>

namespace vslam {

// An unordered map of fixed-size Eigen values with the alignment they need.
template <typename K, typename V>
using eigen_alloc_unord_map =
    std::unordered_map<K, V, std::hash<K>, std::equal_to<K>, Eigen::aligned_allocator<std::pair<const K, V>>>;

} // namespace vslam
