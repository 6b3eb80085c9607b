// Settings read from a YAML section: a missing key, or a value that does not convert, gives
// the fallback without an error.
#pragma once

#include <type_traits>

#include <yaml-cpp/yaml.h>

namespace vslam {
namespace util {

template <typename T>
T yaml_read(const YAML::Node& node, const char* key, const T& fallback) {
    if (!node.IsMap())
        return fallback;
    const YAML::Node value = node[key];
    if (!value.IsDefined() || !value.IsScalar())
        return fallback;
    // Unsigned keys whose text begins with "-" do not convert.
    if (std::is_unsigned<T>::value && !value.Scalar().empty() && value.Scalar()[0] == '-')
        return fallback;
    T out;
    return YAML::convert<T>::decode(value, out) ? out : fallback;
}

} // namespace util
} // namespace vslam
