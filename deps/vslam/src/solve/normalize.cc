/*
 * Takes the means in a first pass and the absolute offsets from them in a second, then scales the
 * centred points and writes the same shift and scale as a matrix.
 */
#include "solve/normalize.h"

#include <cmath>

namespace vslam {
namespace solve {

bool normalize(const std::vector<cv::KeyPoint>& keypts, std::vector<cv::Point2f>& normalized_pts,
               Eigen::Matrix3d& transform) {
    const auto num_keypts = keypts.size();
    if (num_keypts == 0) {
        return false;
    }
    float sum_x = 0.0f;
    float sum_y = 0.0f;
    for (const auto& keypt : keypts) {
        sum_x += keypt.pt.x;
        sum_y += keypt.pt.y;
    }
    const auto mean_x = static_cast<float>(sum_x / static_cast<double>(num_keypts));
    const auto mean_y = static_cast<float>(sum_y / static_cast<double>(num_keypts));

    std::vector<cv::Point2f> centred(num_keypts);
    float dev_sum_x = 0.0f;
    float dev_sum_y = 0.0f;
    for (std::size_t i = 0; i < num_keypts; ++i) {
        centred[i] = cv::Point2f(keypts[i].pt.x - mean_x, keypts[i].pt.y - mean_y);
        dev_sum_x += std::abs(centred[i].x);
        dev_sum_y += std::abs(centred[i].y);
    }
    const auto dev_x = static_cast<float>(dev_sum_x / static_cast<double>(num_keypts));
    const auto dev_y = static_cast<float>(dev_sum_y / static_cast<double>(num_keypts));
    // The test is negated so that a NaN deviation, which fails every comparison, is refused along
    // with zero.
    if (!(dev_x > 0.0f && dev_y > 0.0f && std::isfinite(dev_x) && std::isfinite(dev_y))) {
        return false;
    }
    for (auto& pt : centred) {
        pt.x /= dev_x;
        pt.y /= dev_y;
    }
    normalized_pts = std::move(centred);
    // Keypoints (0,0) and (4,2) have mean (2,1) and deviations (2,1). They become (-1,-1) and
    // (1,1), and the first row is 0.5, 0, -1.
    transform << 1.0 / dev_x, 0.0, -mean_x / dev_x, 0.0, 1.0 / dev_y, -mean_y / dev_y, 0.0, 0.0, 1.0;
    return true;
}

} // namespace solve
} // namespace vslam
