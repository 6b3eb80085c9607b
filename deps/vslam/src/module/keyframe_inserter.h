// Decides after each tracked frame whether it becomes a keyframe, and makes it one: the
// keyframe, its markers and, for depth cameras, new landmarks, then the hand-over to mapping.
#pragma once

#include <memory>

namespace YAML {
class Node;
}

namespace vslam {
class mapping_module;
namespace data {
class frame;
class keyframe;
class map_database;
} // namespace data

namespace module {

class keyframe_inserter {
public:
    explicit keyframe_inserter(const YAML::Node& yaml_node);
    keyframe_inserter(double max_interval, double min_interval, double max_distance,
                      double lms_ratio_thr_almost_all_lms_are_tracked, double lms_ratio_thr_view_changed,
                      unsigned int enough_lms_thr);
    virtual ~keyframe_inserter() = default;

    void set_mapping_module(mapping_module* mapper) { mapper_ = mapper; }
    void reset() {}

    bool new_keyframe_is_needed(data::map_database* map_db, const data::frame& curr_frm,
                                unsigned int num_tracked_lms, unsigned int num_reliable_lms,
                                const std::shared_ptr<data::keyframe>& ref_keyfrm, unsigned int min_num_obs_thr) const;

    // Never null; new landmarks of a depth camera are associated with the frame too.
    std::shared_ptr<data::keyframe> insert_new_keyframe(data::map_database* map_db, data::frame& curr_frm);

    double max_interval() const { return max_interval_; }
    double min_interval() const { return min_interval_; }
    double max_distance() const { return max_distance_; }
    unsigned int enough_lms_thr() const { return enough_lms_thr_; }

private:
    void register_markers(data::map_database* map_db, const std::shared_ptr<data::keyframe>& keyfrm) const;
    void create_depth_landmarks(data::map_database* map_db, data::frame& curr_frm,
                                const std::shared_ptr<data::keyframe>& keyfrm) const;

    mapping_module* mapper_ = nullptr;
    const double max_interval_;
    const double min_interval_;
    const double max_distance_;
    const double lms_ratio_thr_almost_all_lms_are_tracked_;
    const double lms_ratio_thr_view_changed_;
    const unsigned int enough_lms_thr_;
};

} // namespace module
} // namespace vslam
