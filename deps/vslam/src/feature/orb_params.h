// One named set of ORB extraction settings with its per-level scale tables.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace YAML {
class Node;
}

namespace vslam {
namespace feature {

class orb_params {
public:
    // The most pyramid levels a set may have (8 is usual); a count read from a file is not trusted.
    static constexpr unsigned int max_num_levels = 64;

    // Throws std::invalid_argument for more than max_num_levels levels.
    orb_params(const std::string& name, float scale_factor, unsigned int num_levels, unsigned int ini_fast_threshold,
               unsigned int min_fast_threshold);
    // The "Feature" section; absent or unconvertible keys take their defaults.
    explicit orb_params(const YAML::Node& yaml_node);
    virtual ~orb_params() = default;

    nlohmann::json to_json() const;

    static std::vector<float> calc_scale_factors(unsigned int num_levels, float scale_factor);
    static std::vector<float> calc_inv_scale_factors(unsigned int num_levels, float scale_factor);

    const std::string name_;
    const float scale_factor_;
    const float scale_factor_log_;
    const unsigned int num_levels_;
    const unsigned int ini_fast_threshold_;
    const unsigned int min_fast_threshold_;
    const std::vector<float> scale_factors_;
    const std::vector<float> inv_scale_factors_;
    const std::vector<float> level_variances_;
    const std::vector<float> inv_level_variances_;
};

}  // namespace feature
}  // namespace vslam
