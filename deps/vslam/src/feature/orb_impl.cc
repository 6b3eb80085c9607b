#include "feature/orb_impl.h"

#include <cmath>

#include "feature/orb_point_pairs.h"
#include "util/fast_cos.h"

namespace vslam {
namespace feature {

orb_impl::orb_impl() {
    for (int v = 0; v <= 11; ++v)
        row_half_widths_[v] = static_cast<int>(std::lround(std::sqrt(225.0 - v * v)));
    for (int v = 15, k = 0; v >= 11; --v) {
        while (row_half_widths_[k] == row_half_widths_[k + 1])
            ++k;
        row_half_widths_[v] = k;
        ++k;
    }
}

float orb_impl::ic_angle(const cv::Mat& image, const cv::Point2f& point) const {
    const int row = cvRound(point.y), col = cvRound(point.x);
    const int step = static_cast<int>(image.step1());
    const uchar* centre = image.ptr<uchar>(row) + col;
    int m10 = 0, m01 = 0;
    for (int u = -15; u <= 15; ++u)
        m10 += u * centre[u];
    for (int v = 1; v <= 15; ++v) {
        const int d = row_half_widths_[v];
        int row_sum = 0;
        for (int u = -d; u <= d; ++u) {
            const int p = centre[u + v * step], q = centre[u - v * step];
            m10 += u * (p + q);
            row_sum += p - q;
        }
        m01 += v * row_sum;
    }
    return cv::fastAtan2(static_cast<float>(m01), static_cast<float>(m10));
}

void orb_impl::compute_orb_descriptor(const cv::KeyPoint& keypoint, const cv::Mat& image, uchar* desc) const {
    const float angle = static_cast<float>(keypoint.angle * M_PI / 180.0);
    const float c = util::fast_cos(angle), s = util::fast_cos(1.5707964f - angle);
    const uchar* centre = image.ptr<uchar>(cvRound(keypoint.pt.y)) + cvRound(keypoint.pt.x);
    const int step = static_cast<int>(image.step);
    auto sample = [&](int n) {
        const float px = orb_point_pairs[n * 2], py = orb_point_pairs[n * 2 + 1];
        return centre[cvRound(px * s + py * c) * step + cvRound(px * c - py * s)];
    };
    for (int i = 0; i < 32; ++i) {
        uchar byte = 0;
        for (int j = 0; j < 8; ++j) {
            const int pair = 8 * i + j;
            if (sample(pair * 2) < sample(pair * 2 + 1))
                byte |= static_cast<uchar>(1 << j);
        }
        desc[i] = byte;
    }
}

}  // namespace feature
}  // namespace vslam
