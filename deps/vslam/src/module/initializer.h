// Builds the first map: two monocular frames through the two-view initialisation, or one
// stereo or RGB-D frame with enough depths.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core/types.hpp>

#include "camera/base.h"
#include "data/frame.h"

namespace YAML {
class Node;
}
namespace bowvoc {
class Vocabulary;
}

namespace vslam {
namespace data {
class bow_database;
class keyframe;
class map_database;
} // namespace data
namespace initialize {
class base;
}

namespace module {

// 0: no initial frame; 1: an initial frame is held or an attempt is under way; 2: the
// monocular map was judged wrong; 3: the map exists.
enum class initializer_state_t { NotReady = 0, Initializing = 1, Wrong = 2, Succeeded = 3 };

class initializer {
public:
    initializer(data::map_database* map_db, data::bow_database* bow_db, const YAML::Node& yaml_node);
    ~initializer();

    // True exactly when this call created the map; throws std::runtime_error for an
    // undefined camera setup.
    bool initialize(camera::setup_type_t setup_type, bowvoc::Vocabulary* vocab, data::frame& curr_frm);
    void reset();

    int get_state() const { return static_cast<int>(state_); }
    double get_initial_frame_timestamp() const { return init_frm_stamp_; }
    bool get_use_fixed_seed() const { return use_fixed_seed_; }

    // Whether a monocular map of free scale is judged wrong: a negative median depth while the
    // current keyframe tracks too few landmarks, or a median of 0 or not finite, whose scale
    // factor would be unbounded.
    static bool is_wrong_scale(double median_depth, bool too_few_tracked);

private:
    void create_initializer(data::frame& curr_frm);
    bool try_initialize_for_monocular(data::frame& curr_frm);
    bool create_map_for_monocular(bowvoc::Vocabulary* vocab, data::frame& curr_frm);
    bool create_map_for_stereo(bowvoc::Vocabulary* vocab, data::frame& curr_frm);
    void scale_map(const std::shared_ptr<data::keyframe>& init_keyfrm, const std::shared_ptr<data::keyframe>& curr_keyfrm,
                   double scale);

    data::map_database* const map_db_;
    data::bow_database* const bow_db_;
    initializer_state_t state_ = initializer_state_t::NotReady;
    unsigned int init_frm_id_ = 0;
    double init_frm_stamp_ = 0.0;
    const unsigned int num_ransac_iters_;
    const unsigned int min_num_valid_pts_;
    const unsigned int min_num_triangulated_;
    const float parallax_deg_thr_;
    const float reproj_err_thr_;
    const unsigned int num_ba_iters_;
    const float scaling_factor_;
    const bool use_fixed_seed_;
    std::unique_ptr<initialize::base> initializer_;
    std::unique_ptr<data::frame> init_frm_;
    std::vector<cv::Point2f> prev_matched_coords_;
    std::vector<int> init_matches_;
};

} // namespace module
} // namespace vslam
