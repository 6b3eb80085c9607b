#pragma once

#include <vector>

#include <yaml-cpp/yaml.h>

namespace vslam {
namespace util {

// Mask rectangles [x_min, x_max, y_min, y_max] as fractions of the image; a missing, null or
// non-sequence node gives none. A bad rectangle throws std::runtime_error, a non-number value
// the YAML library's conversion error.
std::vector<std::vector<float>> get_rectangles(const YAML::Node& node);

} // namespace util
} // namespace vslam
