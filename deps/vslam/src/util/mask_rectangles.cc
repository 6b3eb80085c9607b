/*
 * Converts the whole node first and checks the rectangles afterwards, so one bad entry rejects the
 * entire list.
 */
#include "util/mask_rectangles.h"

#include <stdexcept>

namespace vslam {
namespace util {

std::vector<std::vector<float>> get_rectangles(const YAML::Node& node) {
    std::vector<std::vector<float>> rectangles;
    if (!node.IsDefined() || !node.IsSequence()) {
        return rectangles;
    }
    rectangles = node.as<std::vector<std::vector<float>>>();
    for (const auto& rect : rectangles) {
        if (rect.size() != 4) {
            throw std::runtime_error("mask rectangle must contain four parameters");
        }
        // The negated less-than also refuses a NaN bound and equal bounds such as 0.2 and 0.2; the
        // size check has to come before these reads.
        if (!(rect.at(0) < rect.at(1))) {
            throw std::runtime_error("x_max must be greater than x_min");
        }
        if (!(rect.at(2) < rect.at(3))) {
            throw std::runtime_error("y_max must be greater than x_min");
        }
    }
    return rectangles;
}

} // namespace util
} // namespace vslam
