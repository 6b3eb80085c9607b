// Orientation of a keypoint by the intensity centroid and its 256-bit steered descriptor.
#pragma once

#include <opencv2/core.hpp>

namespace vslam {
namespace feature {

class orb_impl {
public:
    orb_impl();

    // Degrees in [0, 360): direction of the intensity centroid of the radius-15 patch at (x, y).
    float ic_angle(const cv::Mat& image, const cv::Point2f& point) const;
    // 32 bytes: bit j of byte i is set when the first pixel of pair 8i + j is darker than the second.
    void compute_orb_descriptor(const cv::KeyPoint& keypoint, const cv::Mat& image, uchar* desc) const;

    // Half widths of the circular patch per row offset 0 .. 15.
    int row_half_widths_[16];
};

}  // namespace feature
}  // namespace vslam
