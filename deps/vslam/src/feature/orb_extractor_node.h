// A quadtree node of the keypoint thinning: its keypoints and its rectangle relative to the
// level's border origin.
#pragma once

#include <array>
#include <opencv2/core.hpp>
#include <vector>

namespace vslam {
namespace feature {

class orb_extractor_node {
public:
    // Children top-left, top-right, bottom-left, bottom-right; a keypoint on a centre line goes right
    // or down.
    std::array<orb_extractor_node, 4> divide_node();

    std::vector<cv::KeyPoint> keypoints_;
    cv::Point2i top_left_, bottom_right_;
};

}  // namespace feature
}  // namespace vslam
