#pragma once

#include <atomic>
#include <memory>

#include <yaml-cpp/yaml.h>

namespace vslam {
namespace data {
class keyframe;
class map_database;
}

namespace optimize {

// Refines the poses of the current keyframe and its covisible keyframes and the landmarks
// they see; keyframes seeing those landmarks from outside stay fixed. Observations that
// still disagree afterwards are removed from the map.
class local_bundle_adjuster {
public:
    // Reads "use_additional_keyframes_for_monocular"; missing or not a boolean gives false.
    local_bundle_adjuster(const YAML::Node& yaml_node, unsigned int num_first_iter = 5,
                          unsigned int num_second_iter = 10);
    virtual ~local_bundle_adjuster() = default;

    // A stop flag already raised on entry leaves the map untouched.
    void optimize(data::map_database* map_db, const std::shared_ptr<data::keyframe>& curr_keyfrm,
                  std::atomic<bool>* force_stop_flag) const;

private:
    const unsigned int num_first_iter_;
    const unsigned int num_second_iter_;
    const bool use_additional_keyframes_for_monocular_;
};

// Whether an observation's chi-square lies beyond the 5 % point (2 degrees of freedom for a
// monocular observation, else 3); a value at the threshold is an inlier.
bool exceeds_chi_sq(double chi_sq, bool is_monocular);

} // namespace optimize
} // namespace vslam
