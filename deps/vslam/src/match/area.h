// Pairs the finest-level keypoints of a reference frame with those of a later frame inside
// square windows around predicted positions, carrying the positions forward.
#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

#include "match/base.h"

namespace vslam {
namespace camera {
class base;
}
namespace data {
class frame;
struct frame_observation;
} // namespace data

namespace match {

class area : public base {
public:
    using base::base;
    ~area() override = default;

    // One entry per keypoint of frm_1 in matched_indices_2_in_frm_1 (its frm_2 index or -1);
    // the predicted position of each matched keypoint becomes its partner's position.
    // Returns the number of pairs.
    unsigned int match_in_consistent_area(const data::frame& frm_1, const data::frame& frm_2,
                                          std::vector<cv::Point2f>& prev_matched_pts,
                                          std::vector<int>& matched_indices_2_in_frm_1, int margin = 10) const;

    // The same on keypoint records, frm_obs_2 searched through camera_2's grid.
    unsigned int match_in_consistent_area(const data::frame_observation& frm_obs_1, const camera::base* camera_2,
                                          const data::frame_observation& frm_obs_2,
                                          std::vector<cv::Point2f>& prev_matched_pts,
                                          std::vector<int>& matched_indices_2_in_frm_1, int margin = 10) const;
};

} // namespace match
} // namespace vslam
