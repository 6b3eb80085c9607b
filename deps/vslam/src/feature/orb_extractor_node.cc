/*
 * Splits a quadtree node into four rectangles and hands each keypoint to exactly one of them.
 */
#include "feature/orb_extractor_node.h"

#include <cmath>

namespace vslam {
namespace feature {

std::array<orb_extractor_node, 4> orb_extractor_node::divide_node() {
    // Rounding up gives the left and top children the odd pixel: width 5 splits into 3 and 2,
    // width 1 into 1 and 0.
    const int half_x = static_cast<int>(std::ceil((bottom_right_.x - top_left_.x) / 2.0));
    const int half_y = static_cast<int>(std::ceil((bottom_right_.y - top_left_.y) / 2.0));
    const cv::Point2i c(top_left_.x + half_x, top_left_.y + half_y);
    std::array<orb_extractor_node, 4> children;
    children[0].top_left_ = top_left_;
    children[0].bottom_right_ = c;
    children[1].top_left_ = cv::Point2i(c.x, top_left_.y);
    children[1].bottom_right_ = cv::Point2i(bottom_right_.x, c.y);
    children[2].top_left_ = cv::Point2i(top_left_.x, c.y);
    children[2].bottom_right_ = cv::Point2i(c.x, bottom_right_.y);
    children[3].top_left_ = c;
    children[3].bottom_right_ = bottom_right_;
    for (auto& child : children)
        child.keypoints_.reserve(keypoints_.size());
    for (const cv::KeyPoint& kp : keypoints_) {
        // Right adds 1 and down adds 2, matching the child order above: right and down together
        // give child 3.
        const int index = (kp.pt.x >= static_cast<float>(c.x) ? 1 : 0) + (kp.pt.y >= static_cast<float>(c.y) ? 2 : 0);
        children[index].keypoints_.push_back(kp);
    }
    return children;
}

}  // namespace feature
}  // namespace vslam
