// Symmetric solves of up to 8 unknowns through one bounded-size LDLT, so that a unit with
// several sizes compiles the decomposition once. It runs the same operations as the
// fixed-size LDLT.
#pragma once

#include <Eigen/Cholesky>

namespace vslam {
namespace util {

template <int N>
Eigen::Matrix<double, N, 1> small_ldlt_solve(const Eigen::Matrix<double, N, N>& a,
                                             const Eigen::Matrix<double, N, 1>& b) {
    static_assert(N >= 1 && N <= 8, "up to 8 unknowns");
    using matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 8, 8>;
    using vector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 8, 1>;
    return Eigen::LDLT<matrix>(matrix(a)).solve(vector(b));
}

} // namespace util
} // namespace vslam
