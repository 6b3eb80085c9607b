#pragma once

#include <list>
#include <memory>

#include <yaml-cpp/yaml.h>

namespace vslam {
namespace data {
class keyframe;
class landmark;
class map_database;
class bow_database;
}

namespace module {

// Erases watched landmarks that tracking rarely finds, and covisible keyframes whose
// observations other keyframes see as well.
class local_map_cleaner {
public:
    local_map_cleaner(const YAML::Node& yaml_node, data::map_database* map_db, data::bow_database* bow_db);

    void add_fresh_landmark(const std::shared_ptr<data::landmark>& lm) { fresh_landmarks_.push_back(lm); }
    void reset() { fresh_landmarks_.clear(); }

    // The number of landmarks erased.
    unsigned int remove_invalid_landmarks(unsigned int cur_keyfrm_id);
    // The number of keyframes erased.
    unsigned int remove_redundant_keyframes(const std::shared_ptr<data::keyframe>& cur_keyfrm) const;
    void count_redundant_observations(const std::shared_ptr<data::keyframe>& keyfrm, unsigned int& num_valid_obs,
                                      unsigned int& num_redundant_obs) const;

private:
    data::map_database* map_db_;
    data::bow_database* bow_db_;
    double redundant_obs_ratio_thr_;
    double observed_ratio_thr_;
    unsigned int num_reliable_keyfrms_;
    unsigned int top_n_covisibilities_to_search_;
    std::list<std::shared_ptr<data::landmark>> fresh_landmarks_;
};

} // namespace module
} // namespace vslam
