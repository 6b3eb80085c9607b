#pragma once

namespace vslam {
namespace optimize {

// 5 % points of the chi-square distribution, held in single precision and compared in
// double; the Huber widths are their square roots.
constexpr float chi_sq_2D = 5.99146f;
constexpr float chi_sq_3D = 7.81473f;
constexpr float sqrt_chi_sq_2D = 2.4477458f;
constexpr float sqrt_chi_sq_3D = 2.7954838f;

} // namespace optimize
} // namespace vslam
