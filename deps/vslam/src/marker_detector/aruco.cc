/*
 * Empties both output vectors whatever the image, so detect adds no marker.
 */
#include "marker_detector/aruco.h"

namespace vslam {
namespace marker_detector {

void aruco::detect_2d(const cv::Mat&, std::vector<std::vector<cv::Point2f>>& corners, std::vector<int>& ids) const {
    corners.clear();
    ids.clear();
}

} // namespace marker_detector
} // namespace vslam
