// Eigen containers of the stabilisation library: quaternions are doubles
// stored x, y, z, w; products are Hamilton products (a * b applies b first).
#pragma once

#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <Eigen/StdVector>

namespace zor {

template <typename T>
using AlignedVector = std::vector<T, Eigen::aligned_allocator<T>>;

using QuaternionList = AlignedVector<Eigen::Quaterniond>;
using Vector3List = AlignedVector<Eigen::Vector3d>;
using Vector2List = AlignedVector<Eigen::Vector2d>;

}  // namespace zor
