/*
 * Builds a fixed set of extraction settings from plain arguments or a YAML section, and writes the
 * settings back as JSON. The YAML constructor delegates to the plain one, so both go through the
 * same level check and table building. The per-level tables are computed once, at construction,
 * and the members are const.
 */
#include "feature/orb_params.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "util/yaml_read.h"

namespace vslam {
namespace feature {

namespace {

template <typename T>
T Read(const YAML::Node& node, const char* key, const T& fallback) {
    return util::yaml_read<T>(node, key, fallback);
}

// A missing or non-scalar name gives the fallback, while an explicit YAML null becomes the text
// "null".
std::string ReadName(const YAML::Node& node, const std::string& fallback) {
    if (!node.IsMap())
        return fallback;
    const YAML::Node value = node["name"];
    if (!value.IsDefined())
        return fallback;
    if (value.IsNull())
        return "null";
    return value.IsScalar() ? value.Scalar() : fallback;
}

// The level count, checked before the per-level tables are sized by it.
unsigned int CheckedLevels(unsigned int num_levels) {
    // 64 passes and 65 throws; 0 passes too and leaves the tables empty.
    if (num_levels > orb_params::max_num_levels)
        throw std::invalid_argument("ORB settings: " + std::to_string(num_levels) + " levels, at most " +
                                    std::to_string(orb_params::max_num_levels));
    return num_levels;
}

// Squares of the accumulated scale: factor 1.2 gives 1, 1.44, 2.0736, and the inverse gives 1,
// 0.694, 0.482.
std::vector<float> Variances(unsigned int num_levels, float scale_factor, bool inverse) {
    std::vector<float> out(num_levels);
    float c = 1.0f;
    for (unsigned int i = 0; i < num_levels; ++i) {
        if (i > 0)
            c *= scale_factor;
        out[i] = inverse ? 1.0f / (c * c) : c * c;
    }
    return out;
}

}  // namespace

// Members initialise in declaration order, so num_levels_ must stay declared before the tables:
// its check then throws before any of them is allocated.
orb_params::orb_params(const std::string& name, float scale_factor, unsigned int num_levels,
                       unsigned int ini_fast_threshold, unsigned int min_fast_threshold)
    : name_(name),
      scale_factor_(scale_factor),
      scale_factor_log_(std::log(scale_factor)),
      num_levels_(CheckedLevels(num_levels)),
      ini_fast_threshold_(ini_fast_threshold),
      min_fast_threshold_(min_fast_threshold),
      scale_factors_(calc_scale_factors(num_levels, scale_factor)),
      inv_scale_factors_(calc_inv_scale_factors(num_levels, scale_factor)),
      level_variances_(Variances(num_levels, scale_factor, false)),
      inv_level_variances_(Variances(num_levels, scale_factor, true)) {}

orb_params::orb_params(const YAML::Node& yaml_node)
    : orb_params(ReadName(yaml_node, "default ORB feature extraction setting"),
                 Read<float>(yaml_node, "scale_factor", 1.2f), Read<unsigned int>(yaml_node, "num_levels", 8),
                 Read<unsigned int>(yaml_node, "ini_fast_threshold", 20),
                 Read<unsigned int>(yaml_node, "min_fast_threshold", 7)) {}

// The tables are left out because they follow from the scale factor and the level count.
nlohmann::json orb_params::to_json() const {
    return {{"name", name_},
            {"scale_factor", static_cast<double>(scale_factor_)},
            {"num_levels", num_levels_},
            {"ini_fast_threshold", ini_fast_threshold_},
            {"min_fast_threshold", min_fast_threshold_}};
}

std::vector<float> orb_params::calc_scale_factors(unsigned int num_levels, float scale_factor) {
    std::vector<float> out(num_levels);
    for (unsigned int i = 0; i < num_levels; ++i)
        out[i] = i == 0 ? 1.0f : out[i - 1] * scale_factor;
    return out;
}

// Multiplies by a reciprocal rounded once, so an entry can differ in its last bits from one
// divided by the matching scale factor.
std::vector<float> orb_params::calc_inv_scale_factors(unsigned int num_levels, float scale_factor) {
    std::vector<float> out(num_levels);
    const float s = 1.0f / scale_factor;
    for (unsigned int i = 0; i < num_levels; ++i)
        out[i] = i == 0 ? 1.0f : out[i - 1] * s;
    return out;
}

}  // namespace feature
}  // namespace vslam
