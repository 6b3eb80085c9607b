// The ArUco detector. Its detection back end is absent in this build: it finds nothing.
#pragma once

#include "marker_detector/base.h"

namespace vslam {
namespace marker_detector {

class aruco : public base {
public:
    using base::base;
    ~aruco() override = default;

    // Whether a detection back end is installed; the SLAM system builds no detector otherwise.
    static bool is_valid() { return false; }

    void detect_2d(const cv::Mat& img, std::vector<std::vector<cv::Point2f>>& corners,
                   std::vector<int>& ids) const override;
};

} // namespace marker_detector
} // namespace vslam
