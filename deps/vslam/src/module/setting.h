#pragma once

#include <type_traits>

#include <yaml-cpp/yaml.h>

namespace vslam {
namespace module {

// A key of a settings section, or the fallback when it is absent, null or does not convert;
// an unsigned key written with a leading minus does not convert.
template <typename T>
T read_setting(const YAML::Node& node, const char* key, T fallback) {
    const YAML::Node value = node[key];
    if (!value.IsDefined() || !value.IsScalar()) {
        return fallback;
    }
    if (std::is_unsigned<T>::value && !value.Scalar().empty() && value.Scalar()[0] == '-') {
        return fallback;
    }
    T out;
    return YAML::convert<T>::decode(value, out) ? out : fallback;
}

} // namespace module
} // namespace vslam
