#pragma once

#include <istream>
#include <ostream>

#include <Eigen/Core>

namespace vslam {
namespace optimize {
namespace internal {

// Measurement, then the upper triangle of the information row by row (mirrored below).
template <int D>
bool read_measurement_information(std::istream& is, Eigen::Matrix<double, D, 1>& measurement,
                                  Eigen::Matrix<double, D, D>& information) {
    for (int i = 0; i < D; ++i) {
        is >> measurement(i);
    }
    for (int i = 0; i < D; ++i) {
        for (int j = i; j < D; ++j) {
            is >> information(i, j);
            information(j, i) = information(i, j);
        }
    }
    return !is.fail();
}

// Each measurement component followed by a blank, then each upper-triangle entry after a blank.
template <int D>
bool write_measurement_information(std::ostream& os, const Eigen::Matrix<double, D, 1>& measurement,
                                   const Eigen::Matrix<double, D, D>& information) {
    for (int i = 0; i < D; ++i) {
        os << measurement(i) << " ";
    }
    for (int i = 0; i < D; ++i) {
        for (int j = i; j < D; ++j) {
            os << " " << information(i, j);
        }
    }
    return os.good();
}

} // namespace internal
} // namespace optimize
} // namespace vslam
